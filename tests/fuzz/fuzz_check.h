#pragma once
// A failed property in a fuzz target: say which and stop, so libFuzzer keeps
// the input that broke it.
#include <cstdio>
#include <cstdlib>

// AddressSanitizer keeps 256 MB of freed blocks aside by default to catch a
// use after free, and with their headers, redzones and the pages its
// allocator keeps they cost several times that in resident memory: over a
// run of some minutes that took a target past libFuzzer's 1 GB limit with a
// live heap of a few tens of megabytes (measured: resident memory follows
// the quarantine's size, and stays near 56 MB without one). 16 MB still
// holds every block freed within one input many times over. Options given
// in ASAN_OPTIONS win over these.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

#define FUZZ_CHECK(cond, ...)                                                  \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::fprintf(stderr, __VA_ARGS__);                                       \
      std::fprintf(stderr, "\n");                                              \
      std::abort();                                                            \
    }                                                                          \
  } while (0)
