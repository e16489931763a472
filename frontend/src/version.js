// The program's version, put in at build time from the CMake project; empty
// when the page runs unbuilt (node tests of its modules).
/* global __DP_VERSION__ */
export const VERSION = typeof __DP_VERSION__ === 'string' ? __DP_VERSION__ : '';
