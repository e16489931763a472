#pragma once
// The page's calls, by name, from one table: JSON arguments in, the JSON of
// the result out. A malformed call (unknown name, wrong count or type, an
// integer that is not a whole number within signed 64 bits) is answered with
// an error text and changes nothing.
#include <string>
#include <vector>

#include "shell/shell.h"

namespace dp {

class App;

CallResult dispatchCall(App& app, const std::string& method, const std::string& argsJson);

// The names the page can call, in table order.
std::vector<std::string> boundMethodNames();

}  // namespace dp
