#pragma once
// A test-only option of the pipe host: `--minute-ms N` makes one minute of
// the timer last N milliseconds, so long walks see interval ends. The
// product's hosts have no such option and keep real minutes.
namespace dp::pipe {

// Reads the process's command line; with the option, the one timer model
// runs on a clock sped up to match. Call before start-up (no thread reads the
// model's clock yet).
void applyTestMinute();

}  // namespace dp::pipe
