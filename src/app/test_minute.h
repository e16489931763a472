#pragma once
// A test-only option of the pipe host: `--minute-ms N` makes one minute of
// the timer last N milliseconds, so long walks see interval ends. The entry
// reads it only in the pipe host's build; the product keeps real minutes.
namespace dp {

class pomodoro;

// With the option among the arguments, `model` runs on a clock sped up to
// match. Call before start-up (no thread reads the model's clock yet).
// Answers the factor (1 without the option), by which the desktop's idle
// count is sped up too.
long long applyTestMinute(pomodoro& model, int argc, char** argv);

}  // namespace dp
