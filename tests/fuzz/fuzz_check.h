#pragma once
// A failed property in a fuzz target: say which and stop, so libFuzzer keeps
// the input that broke it.
#include <cstdio>
#include <cstdlib>

// AddressSanitizer keeps 256 MB of freed blocks aside by default to catch a
// use after free, and its allocator holds on to the pages they lay in: over
// a run of some minutes that alone took a target past libFuzzer's 1 GB
// limit, with a live heap of a few tens of megabytes. A quarter of it still
// catches a block used again within the same input many times over. Options
// given in ASAN_OPTIONS win over these.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }

#define FUZZ_CHECK(cond, ...)                                                  \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::fprintf(stderr, __VA_ARGS__);                                       \
      std::fprintf(stderr, "\n");                                              \
      std::abort();                                                            \
    }                                                                          \
  } while (0)
