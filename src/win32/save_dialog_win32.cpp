#include "win32/save_dialog.h"

#include <commdlg.h>

#include <algorithm>

#include <vector>

#include "win32/system_dll.h"
#include "win32/winapi.h"

namespace dp {

std::string saveFileDialog(HWND owner, const std::string& suggestedName) {
  // comdlg32 is loaded from System32 when first asked for, so the program
  // imports no more than it did.
  using Fn = BOOL(WINAPI*)(LPOPENFILENAMEW);
  HMODULE dll = systemDll(L"comdlg32.dll");
  auto fn = dll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "GetSaveFileNameW"))) : nullptr;
  if (!fn) return {};
  // Room for a long path; the name offered first fills its start.
  std::vector<wchar_t> file(32768, L'\0');
  const Utf16 name = utf16ptr(suggestedName);
  if (name.ok) {
    const std::size_t n = std::min(name.text.size(), file.size() - 1);
    for (std::size_t i = 0; i < n; ++i) file[i] = static_cast<wchar_t>(name.text[i]);
  }
  static const wchar_t kFilter[] = L"CSV (comma-separated values)\0*.csv\0All files\0*.*\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrDefExt = L"csv";
  ofn.lpstrTitle = L"Export history";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_HIDEREADONLY;
  if (!fn(&ofn)) return {};
  return utf8FromUtf16(reinterpret_cast<const char16_t*>(file.data()), wcslen(file.data()));
}

}  // namespace dp
