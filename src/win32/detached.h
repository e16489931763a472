#pragma once
// A thread that runs one job and ends by itself, nobody waiting for it (a
// page call's worker, a hand-over from a second launch, a reader of standard
// input). Made with the system's own thread call: a std::thread detached at
// once was seen never to run its job under the MinGW thread library, taking
// the call with it. The job must catch what it throws.
#include <functional>

namespace dp {

// False when no thread could be made; the job has then not run.
bool startDetached(std::function<void()> job);

}  // namespace dp
