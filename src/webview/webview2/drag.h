#pragma once
// Whether a window move the page asked for may start, as a decision only.
#include <string>

namespace dp::wv2 {

// A mouse only while its primary button is still down when the request
// arrives (else a move would start unasked); a touch or pen contact sets no
// mouse button, so there the page's word stands.
inline bool dragMayStart(const std::string& pointerType, bool primaryButtonDown) {
  if (pointerType == "touch" || pointerType == "pen") return true;
  return primaryButtonDown;
}

}  // namespace dp::wv2
