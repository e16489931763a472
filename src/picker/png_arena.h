#pragma once
// Scratch memory for one PNG encode: a bump arena the encoder allocates from,
// released whole when the encode ends. The first block is kept for the next
// encode so a listing of many icons does not go back to the heap each time.
#include <cstddef>
#include <memory>
#include <vector>

namespace dp {

// Only valid inside a pngArenaScope on the same thread; freeing is a no-op.
void* pngArenaAlloc(std::size_t size);
void* pngArenaRealloc(void* p, std::size_t oldSize, std::size_t newSize);

class pngArenaScope {
 public:
  pngArenaScope();
  ~pngArenaScope();
  pngArenaScope(const pngArenaScope&) = delete;
  pngArenaScope& operator=(const pngArenaScope&) = delete;
  explicit operator bool() const { return !blocks_.empty(); }

  void* alloc(std::size_t size);
  void* realloc(void* p, std::size_t oldSize, std::size_t newSize);

 private:
  struct block {
    std::unique_ptr<std::byte[]> mem;
    std::size_t size = 0, used = 0;
  };
  std::vector<block> blocks_;
  void* last_ = nullptr;  // the newest allocation, which may grow in place
  pngArenaScope* outer_ = nullptr;
};

}  // namespace dp
