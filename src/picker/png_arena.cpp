#include "picker/png_arena.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace dp {

namespace {

// Enough for a 32x32 icon's whole encode (the encoder's hash table alone is
// 128 KiB); larger icons chain further blocks for the one encode.
constexpr std::size_t kFirstBlock = 512 * 1024;
constexpr std::size_t kAlign = 16;

std::mutex spareMu;
std::unique_ptr<std::byte[]> spare;  // guarded by spareMu

thread_local pngArenaScope* current = nullptr;

std::size_t roundUp(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

pngArenaScope::pngArenaScope() : outer_(current) {
  std::unique_ptr<std::byte[]> first;
  {
    std::lock_guard<std::mutex> lk(spareMu);
    first = std::move(spare);
  }
  if (!first) first = std::make_unique_for_overwrite<std::byte[]>(kFirstBlock);
  blocks_.push_back(block{std::move(first), kFirstBlock, 0});
  current = this;
}

pngArenaScope::~pngArenaScope() {
  current = outer_;
  std::lock_guard<std::mutex> lk(spareMu);
  if (!spare) spare = std::move(blocks_.front().mem);
}

void* pngArenaScope::alloc(std::size_t size) {
  size = roundUp(std::max<std::size_t>(size, 1));
  block* b = &blocks_.back();
  if (b->size - b->used < size) {
    std::size_t next = std::max(size, b->size * 2);
    blocks_.push_back(block{std::make_unique_for_overwrite<std::byte[]>(next), next, 0});
    b = &blocks_.back();
  }
  void* p = b->mem.get() + b->used;
  b->used += size;
  last_ = p;
  return p;
}

void* pngArenaScope::realloc(void* p, std::size_t oldSize, std::size_t newSize) {
  if (p == nullptr) return alloc(newSize);
  block& b = blocks_.back();
  if (p == last_) {
    // The newest allocation can grow where it is while its block has room.
    std::size_t start = static_cast<std::size_t>(static_cast<std::byte*>(p) - b.mem.get());
    std::size_t need = roundUp(std::max<std::size_t>(newSize, 1));
    if (start + need <= b.size) {
      b.used = start + need;
      return p;
    }
  }
  void* q = alloc(newSize);
  std::memcpy(q, p, std::min(oldSize, newSize));
  return q;
}

void* pngArenaAlloc(std::size_t size) { return current ? current->alloc(size) : nullptr; }

void* pngArenaRealloc(void* p, std::size_t oldSize, std::size_t newSize) {
  return current ? current->realloc(p, oldSize, newSize) : nullptr;
}

}  // namespace dp
