#pragma once
// The system's own "Save As" dialog.
#include <windows.h>

#include <string>

namespace dp {

// Asks where to save a CSV file, starting from `suggestedName`, with the
// dialog modal to `owner` (may be null). Runs on the calling thread, which
// the dialog's own message loop keeps busy until the user answers: never the
// card's UI thread. The chosen path in UTF-8, or empty when the user
// cancelled or there is no dialog.
std::string saveFileDialog(HWND owner, const std::string& suggestedName);

}  // namespace dp
