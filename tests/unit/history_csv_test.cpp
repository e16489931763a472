// The history's CSV export, from the file's bytes to the CSV's bytes.
#include <gtest/gtest.h>

#include "testenv.h"
#include "timer/history.h"
#include "timer/history_csv.h"

using namespace dp;

namespace {

TEST(HistoryCsv, FieldsAreQuotedOnlyWhereRfc4180AsksForIt) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"2026-12-15", "2026-12-15"}, {"", ""},           {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"two\r\nlines", "\"two\r\nlines\""}, {"lf\n", "\"lf\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

TEST(HistoryCsv, TheFileBecomesOneRowADayOldestFirst) {
  dptest::ScopedLocalAppData env;
  const std::string path = env.file("duskpane-history.json").string();
  // Out of order as a hand edit might leave it, a day with nothing, and an
  // entry the loader leaves out.
  dptest::writeFile(path,
                    R"({"days":[{"day":"2026-12-15","focusMs":5129500,"intervals":3},)"
                    R"({"day":"2026-12-01","focusMs":1500000,"intervals":1},)"
                    R"({"day":"2026-12-10","focusMs":0,"intervals":0},)"
                    R"({"day":"2026-12-11","focusMs":59499,"intervals":0},)"
                    R"({"day":"2026-02-30","focusMs":60000,"intervals":1},)"
                    R"({"day":"2025-12-14","focusMs":60000,"intervals":1}]})");
  FocusHistory h(path);
  h.localNow = [] { return daysFromCivil(2026, 12, 15) * kMsPerDay + 18 * 3600000; };
  EXPECT_EQ(historyCsv(h),
            "date,focus_minutes,intervals\r\n"
            "2026-12-01,25,1\r\n"
            "2026-12-11,0,0\r\n"
            "2026-12-15,85,3\r\n");

  // No file: the header alone.
  FocusHistory none(env.file("absent.json").string());
  EXPECT_EQ(historyCsv(none), "date,focus_minutes,intervals\r\n");
}

}  // namespace
