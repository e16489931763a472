// Which build the end-to-end suites run against: the Windows pipe host under
// Wine (the default) or the Linux one on a private X display
// (DP_PLATFORM=linux, DP_BUILD=<build>/linux).
export const LINUX = process.env.DP_PLATFORM === 'linux';
