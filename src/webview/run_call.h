#pragma once
// A page call run through the program's dispatch on a worker thread, the same
// in every host: a fault in it becomes an error answer and a log line, never
// the end of the worker.
#include <exception>
#include <functional>
#include <string>

#include "base/log.h"
#include "shell/shell.h"

namespace dp {

inline CallResult runCall(const std::function<CallResult(const std::string&, const std::string&)>* dispatch,
                          const std::string& method, const std::string& argsJson) {
  try {
    if (!dispatch || !*dispatch) return CallResult{false, "", "no such method: " + method};
    return (*dispatch)(method, argsJson);
  } catch (const std::exception& e) {
    logf("panic in bound method %s: %s", method.c_str(), e.what());
    return CallResult{false, "", e.what()};
  } catch (...) {
    logf("panic in bound method %s: unknown fault", method.c_str());
    return CallResult{false, "", "internal error"};
  }
}

}  // namespace dp
