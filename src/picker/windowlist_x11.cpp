// The picker's list on X11. For now it lists no windows.
#include "picker/windowlist.h"

namespace dp {

std::vector<WindowInfo> listWindows() { return {}; }

}  // namespace dp
