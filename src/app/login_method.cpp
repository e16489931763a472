// The page's switch for starting with the session.
#include "app/app.h"

namespace dp {

State App::SetStartAtLogin(bool on) {
  // Turned off in Task Manager: that choice is the user's, made there, and
  // only there can it be undone. Switching off still takes the entry away.
  if (loginStart && !(on && loginStart->status().blocked)) loginStart->set(on);
  return stateNow();
}

}  // namespace dp
