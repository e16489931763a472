// The focus history file: any bytes decode or are refused without a fault; a
// file that decodes encodes to bytes that decode to the same days; a bad
// entry between two good ones costs only itself; and the loader, handed the
// bytes as its file, credits, saves a file it reads back whole, and moves
// aside exactly the files that held something it could not keep.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include <unistd.h>

#include "app_fakes.h"
#include "fuzz_check.h"
#include "base/fileio.h"
#include "timer/focus_day.h"
#include "timer/history.h"
#include "timer/prefs.h"

using namespace dp;

namespace {

constexpr std::int64_t kToday = 20437;  // 2025-12-15
const char kGoodFirst[] = R"({"day":"2025-12-14","focusMs":60000,"intervals":1})";
const char kGoodLast[] = R"({"day":"2025-12-16","focusMs":1500000,"intervals":2})";

const std::string& filePath() {
  static const std::string path = [] {
    auto dir = std::filesystem::temp_directory_path() / ("dp-history-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / kHistoryName).string();
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The decoder alone.
  DayTotals days;
  std::size_t dropped = 0;
  const bool readable = decodeHistory(bytes, days, &dropped);
  if (readable) {
    for (const auto& [day, t] : days) {
      FUZZ_CHECK(t.focusMs >= 0 && t.focusMs <= kDayFocusCapMs && t.intervals >= 0 && t.intervals <= kDayIntervalsCap,
                 "a kept day out of bounds");
    }
    const std::string enc = encodeHistory(days);
    DayTotals back;
    std::size_t backDropped = 1;
    FUZZ_CHECK(enc.size() > kHistoryMaxBytes || decodeHistory(enc, back, &backDropped),
               "its own encoding does not decode: %s", enc.substr(0, 200).c_str());
    if (enc.size() <= kHistoryMaxBytes) {
      FUZZ_CHECK(back == days && backDropped == 0, "decode(encode(days)) differs");
    }
  }

  // Whatever JSON value the bytes read as, as one entry between two good ones.
  const auto asValue = nlohmann::json::parse(bytes, nullptr, false);
  if (!asValue.is_discarded() && bytes.size() < kHistoryMaxBytes / 4) {
    const std::string entry = asValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string file = std::string(R"({"days":[)") + kGoodFirst + "," + entry + "," + kGoodLast + "]}";
    DayTotals around;
    std::size_t bad = 0;
    FUZZ_CHECK(decodeHistory(file, around, &bad), "one entry made the whole file unreadable: %s",
               file.substr(0, 200).c_str());
    FUZZ_CHECK(around.size() + bad == 3, "entries lost: %zu kept, %zu dropped", around.size(), bad);
    const auto first = around.find(kToday - 1);
    FUZZ_CHECK(first != around.end() && first->second == (DayTotal{60000, 1}), "the first good entry was lost");
    FUZZ_CHECK(around.count(kToday + 1) == 1, "the last good entry was lost");
  }

  // The loader over the bytes as its file.
  const std::string& path = filePath();
  const std::string aside = path + ".bad";
  removeFile(aside);
  if (!writeFileAtomic(path, bytes)) return 0;
  {
    FocusHistory h(path);
    std::int64_t local = kToday * kMsPerDay + 10 * 3600000;
    h.localNow = [&local] { return local; };
    const DayTotal before = h.today();
    h.observe([] { return FocusObservation{90000, 0, 90000, 90000, 1}; });
    const DayTotal after = h.today();
    FUZZ_CHECK(after.focusMs == std::min(kDayFocusCapMs, before.focusMs + 90000) &&
                   after.intervals == std::min(kDayIntervalsCap, before.intervals + 1),
               "today did not take the credit");
    h.lastDays(7);
    h.save();
  }
  const std::string saved = fake::readFile(path);
  DayTotals reread;
  std::size_t rereadDropped = 1;
  FUZZ_CHECK(decodeHistory(saved, reread, &rereadDropped) && rereadDropped == 0, "the saved file does not read whole");
  FUZZ_CHECK(reread.size() <= static_cast<std::size_t>(kHistoryKeepDays), "more than a year of days");
  const bool keptWhole = readable && dropped == 0;
  FUZZ_CHECK(keptWhole != std::filesystem::exists(aside), "moved aside: %s, read whole: %s",
             std::filesystem::exists(aside) ? "yes" : "no", keptWhole ? "yes" : "no");
  if (!keptWhole) FUZZ_CHECK(fake::readFile(aside) == bytes, "the file aside is not the file as it was");
  return 0;
}
