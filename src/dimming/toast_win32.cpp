#include <windows.h>

#include "win32/handles.h"
#include "dimming/toast.h"

namespace dp {

namespace {

constexpr wchar_t kToastSubkey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
constexpr wchar_t kToastValue[] = L"ToastEnabled";

// Opens, never creates: a user without the key keeps not having it.
RegKey openToastKey(REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kToastSubkey, 0, access, &key) != ERROR_SUCCESS) return RegKey{};
  return RegKey(key);
}

}  // namespace

bool realToastRegistry::read(std::uint32_t& value) {
  RegKey key = openToastKey(KEY_QUERY_VALUE);
  if (!key) return false;
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof(data);
  // A value of another type, or longer than four bytes, is no setting we
  // could give back as it was.
  LONG rc = RegQueryValueExW(key.get(), kToastValue, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data)) return false;
  value = data;
  return true;
}

void realToastRegistry::write(std::uint32_t value) {
  RegKey key = openToastKey(KEY_SET_VALUE);
  if (!key) return;
  DWORD data = value;
  RegSetValueExW(key.get(), kToastValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
}

void realToastRegistry::remove() {
  RegKey key = openToastKey(KEY_SET_VALUE);
  if (!key) return;
  RegDeleteValueW(key.get(), kToastValue);
}

}  // namespace dp
