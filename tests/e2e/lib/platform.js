// Which build the end-to-end suites run against: the Windows pipe host under
// Wine (the default) or the Linux one on a private X display
// (DP_PLATFORM=linux, DP_BUILD=<build>/linux).
export const LINUX = process.env.DP_PLATFORM === 'linux';

// A test's `skip` for what the Linux program does not do yet: it has no
// overlay, picker, kept windows or banner muting (the desktop half is still
// Windows only). False on Windows, so every test runs there.
export const WINDOWS_ONLY = LINUX && 'needs dimming, the window picker or banner muting: Windows only so far';
// The same for the card's docking and remembered place: the Linux program's
// native operations find no window to move and no desktop to check a place
// against yet.
export const WINDOWS_PLACE = LINUX && 'docks or restores the card through native window operations: Windows only so far';
