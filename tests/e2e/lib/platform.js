// Which build the end-to-end suites run against: the Windows pipe host under
// Wine (the default) or the Linux one on a private X display
// (DP_PLATFORM=linux, DP_BUILD=<build>/linux).
export const LINUX = process.env.DP_PLATFORM === 'linux';

// A test's `skip` for what the Linux program does not do yet: it has no
// overlay, kept windows or banner muting (those parts of the desktop half
// are still Windows only). False on Windows, so every test runs there.
export const WINDOWS_ONLY = LINUX && 'needs dimming or banner muting: Windows only so far';
