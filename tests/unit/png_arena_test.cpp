/*
 * Checks the arena allocator: inside a scope, reallocating the newest block grows it in place, an
 * older one is copied elsewhere with its bytes intact, and a large request opens a further block.
 */
#include "picker/png_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace dp;

TEST(PngArena, ReallocKeepsContentsWhetherItGrowsInPlaceOrMoves) {
  pngArenaScope arena;
  ASSERT_TRUE(arena);
  auto* a = static_cast<char*>(pngArenaAlloc(8));
  std::memcpy(a, "abcdefg", 8);
  auto* grown = static_cast<char*>(pngArenaRealloc(a, 8, 64));  // newest: grows where it is
  EXPECT_EQ(grown, a);
  EXPECT_STREQ(grown, "abcdefg");

  auto* b = static_cast<char*>(pngArenaAlloc(4));
  std::memcpy(b, "xyz", 4);
  // b now sits after grown, so grown cannot extend in place and its contents are copied.
  auto* moved = static_cast<char*>(pngArenaRealloc(grown, 64, 128));  // no longer newest: copied
  EXPECT_NE(moved, grown);
  EXPECT_STREQ(moved, "abcdefg");
  EXPECT_STREQ(b, "xyz");

  // Past the first block: a further block, the earlier memory untouched.
  auto* big = static_cast<char*>(pngArenaAlloc(3 * 1024 * 1024));
  ASSERT_NE(big, nullptr);
  std::memset(big, 0x5A, 3 * 1024 * 1024);
  EXPECT_STREQ(moved, "abcdefg");
  // A null pointer with old size 0 acts as a fresh allocation, returned on a 16-byte boundary.
  auto* fresh = static_cast<char*>(pngArenaRealloc(nullptr, 0, 16));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fresh) % 16, 0u);
}

TEST(PngArena, NothingOutsideAScope) { EXPECT_EQ(pngArenaAlloc(8), nullptr); }
