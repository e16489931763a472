#pragma once
// The picker's window list as the page reads it: an array of objects with
// "id", "title" and "icon" in that order.
#include <string>
#include <vector>

#include "picker/windowlist.h"

namespace dp {

std::string windowListJsonText(const std::vector<WindowInfo>& list);

}  // namespace dp
