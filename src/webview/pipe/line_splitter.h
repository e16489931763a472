#pragma once
// Cuts a byte stream into lines: each complete, non-empty line without its
// line feed (and a carriage return before it), whatever the chunks it came
// in. A line longer than the bound is not a message of ours: it is dropped
// whole, up to its line feed.
#include <cstddef>
#include <string>

namespace dp::pipe {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}

  // deliver(std::string) for each line the chunk completes; answers how
  // many lines it began to drop for their length.
  template <class F>
  int feed(const char* data, std::size_t n, F&& deliver) {
    int dropped = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] != '\n') continue;
      if (!skipping_) {
        if (pending_.size() + (i - start) > maxLine_) {
          ++dropped;
        } else {
          pending_.append(data + start, i - start);
          take(deliver);
        }
      }
      pending_.clear();
      skipping_ = false;
      start = i + 1;
    }
    if (!skipping_) {
      if (pending_.size() + (n - start) > maxLine_) {
        pending_.clear();
        skipping_ = true;
        ++dropped;
      } else {
        pending_.append(data + start, n - start);
      }
    }
    return dropped;
  }

  // At end of input: the last line, when it had no line feed.
  template <class F>
  void finish(F&& deliver) {
    if (!skipping_) take(deliver);
    pending_.clear();
    skipping_ = false;
  }

 private:
  template <class F>
  void take(F& deliver) {
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (!pending_.empty()) deliver(std::move(pending_));
    pending_.clear();
  }

  const std::size_t maxLine_;
  std::string pending_;
  bool skipping_ = false;  // inside an over-long line
};

}  // namespace dp::pipe
