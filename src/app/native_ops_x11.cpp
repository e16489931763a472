// The Linux program's native side, for now the neutral one: nothing is kept,
// the picker lists no windows, the overlay never shows and no window is found
// to move or dock. The X11 desktop half replaces this set.
#include "app/native_ops.h"

namespace dp {

NativeOps& platformNativeOps() {
  static NeutralNativeOps ops;
  return ops;
}

}  // namespace dp
