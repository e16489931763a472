// Which build the end-to-end suites run against: the Windows pipe host under
// Wine (the default) or the Linux one on a private X display
// (DP_PLATFORM=linux, DP_BUILD=<build>/linux).
export const LINUX = process.env.DP_PLATFORM === 'linux';

// A test's `skip` for the suites written against the Windows helper windows,
// registry and z-order probe. On Linux the desktop half is covered by
// tests/linux (real X clients, a compositor, notification daemons) and by the
// random walk, which runs on both. False on Windows, so every test runs there.
export const WINDOWS_ONLY = LINUX && 'written against the Windows helper windows and registry: the Linux desktop half is covered by tests/linux and the random walk';
