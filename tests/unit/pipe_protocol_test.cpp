// The pipe host's line framing. The protocol is compiled into the pipe host
// alone (not the program library), so its one source is built in here.
#include "webview/pipe/protocol.cpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "webview/pipe/line_splitter.h"

namespace dp::pipe {
namespace {

using nlohmann::json;
using Kind = Inbound::Kind;

TEST(PipeProtocol, ReadsEachKindOfMessage) {
  Inbound c = parseInbound(R"({"id":7,"method":"SetCardSize","args":[420,400]})");
  EXPECT_EQ(c.kind, Kind::Call);
  EXPECT_EQ(c.id, 7);
  EXPECT_EQ(c.method, "SetCardSize");
  EXPECT_EQ(json::parse(c.argsJson), json::parse("[420,400]"));

  Inbound noArgs = parseInbound(R"({"id":1,"method":"GetState"})");
  EXPECT_EQ(noArgs.kind, Kind::Call);
  EXPECT_EQ(noArgs.argsJson, "[]");

  Inbound a = parseInbound(R"({"id":2,"asset":"/assets/index.js"})");
  EXPECT_EQ(a.kind, Kind::Asset);
  EXPECT_EQ(a.path, "/assets/index.js");

  Inbound g = parseInbound(R"({"drag":[-3.5,4]})");
  EXPECT_EQ(g.kind, Kind::Drag);
  EXPECT_DOUBLE_EQ(g.dx, -3.5);
  EXPECT_DOUBLE_EQ(g.dy, 4);
}

TEST(PipeProtocol, RefusesMalformedMessagesKeepingTheIdToAnswer) {
  struct Case {
    const char* line;
    bool hasId;
  } cases[] = {
      {"not json", false},
      {"[1,2]", false},
      {R"({"id":3,"method":5})", true},
      {R"({"id":1,"method":""})", true},
      {R"({"method":"Start"})", false},
      {R"({"id":4,"method":"Start","args":{"a":1}})", true},
      {R"({"id":5,"asset":7})", true},
      {R"({"drag":[1]})", false},
      {R"({"drag":["1",2]})", false},
      {R"({"id":6})", true},
  };
  for (const Case& c : cases) {
    Inbound in = parseInbound(c.line);
    EXPECT_EQ(in.kind, Kind::Invalid) << c.line;
    EXPECT_FALSE(in.error.empty()) << c.line;
    EXPECT_EQ(in.hasId, c.hasId) << c.line;
  }
}

TEST(PipeProtocol, EveryOutgoingMessageIsOneValidJsonLine) {
  const std::string lines[] = {
      resultLine(1, "{\n  \"phase\": \"idle\"\n}"),    // pretty JSON is folded onto one line
      resultLine(2, "not json"),                          // never breaks the framing
      errorLine(3, "bad \"quote\"\nsecond line"),
      eventLine("state", R"({"targetTitles":["<img src=x onerror=alert(1)>"]})"),
      eventLine("open-picker", "[]"),
      errorLine(4, std::string("bad utf-8 \xff", 12)),
      assetLine(5, "text/html", "<html></html>"),
  };
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find('\n'), std::string::npos) << l;
    EXPECT_FALSE(json::parse(l, nullptr, false).is_discarded()) << l;
  }
  EXPECT_EQ(json::parse(lines[0])["result"]["phase"], "idle");
  EXPECT_TRUE(json::parse(lines[1])["result"].is_null());
  EXPECT_EQ(json::parse(lines[2])["error"], "bad \"quote\"\nsecond line");
  EXPECT_EQ(json::parse(lines[3])["data"]["targetTitles"][0], "<img src=x onerror=alert(1)>");
}

TEST(PipeProtocol, AnswersCarryTheIdExactlyAsItCame) {
  const struct {
    const char* line;
    const char* id;
  } cases[] = {
      {R"({"id":18446744073709551615,"method":"GetState"})", "18446744073709551615"},
      {R"({"id":1.5,"method":"GetState"})", "1.5"},
      {R"({"id":-3,"method":"GetState"})", "-3"},
      {R"({"id":9223372036854775807,"method":"GetState"})", "9223372036854775807"},
      {R"({"id":123456789012345678901234567890,"method":"GetState"})", "123456789012345678901234567890"},
      {R"({"id":1e3,"method":"GetState"})", "1e3"},
      {R"({"method":"GetState","args":[{"id":5}],"id":42})", "42"},
      {R"({"id":2.5,"asset":"/index.html"})", "2.5"},
  };
  for (const auto& c : cases) {
    Inbound in = parseInbound(c.line);
    ASSERT_NE(in.kind, Kind::Invalid) << c.line;
    ASSERT_TRUE(in.hasId) << c.line;
    EXPECT_EQ(in.id.json, c.id) << c.line;
    const std::string want = std::string("{\"id\":") + c.id + ",";
    EXPECT_EQ(resultLine(in.id, "null").rfind(want, 0), 0u) << c.line;
    EXPECT_EQ(errorLine(in.id, "x").rfind(want, 0), 0u) << c.line;
  }
  // Not a number: no id to answer by.
  for (const char* line : {R"({"id":"7","method":"GetState"})", R"({"id":null,"method":"GetState"})",
                           R"({"id":[1],"method":"GetState"})"}) {
    EXPECT_FALSE(parseInbound(line).hasId) << line;
  }
}

TEST(PipeProtocol, NativeJsonKeepsItsKeyOrder) {
  // The State and WindowInfo reach the page with their keys as the program
  // wrote them, not sorted.
  const std::string state = R"({"phase":"idle","running":false,"remainingSec":1500,"workMin":25,"autoFitCard":true})";
  EXPECT_EQ(resultLine(1, state), R"({"id":1,"result":)" + state + "}");
  EXPECT_EQ(eventLine("state", state), R"({"event":"state","data":)" + state + "}");
  const std::string list = R"([{"id":"42","title":"a \"b\"\n c","icon":""}])";
  EXPECT_EQ(eventLine("open-picker", list), R"({"event":"open-picker","data":)" + list + "}");
  // Whitespace between tokens goes; whitespace inside strings stays.
  EXPECT_EQ(resultLine(2, "{\n  \"z\" : \"a  b\",\r\n\t\"a\": [1, 2]\n}"),
            R"({"id":2,"result":{"z":"a  b","a":[1,2]}})");
}

TEST(PipeProtocol, Base64MatchesTheStandardAlphabetAndPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {std::string("\x00\xff\xfe", 3), "AP/+"}};
  for (const Case& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.in;
  EXPECT_EQ(json::parse(assetLine(9, "text/css", "foob"))["base64"], "Zm9vYg==");
}

}  // namespace
}  // namespace dp::pipe

namespace dp::pipe {
namespace {

// The input framing: the same lines whatever the chunks, carriage returns and
// empty lines gone, an over-long line dropped whole and the next one kept.
TEST(PipeProtocol, InputIsCutIntoLinesWhateverTheChunks) {
  const std::string long8(9, 'x');  // over a bound of 8
  const std::string input = "{\"a\":1}\r\n\n\n" + long8 + "\n" + long8 + long8 + "\r\nshort\n" + long8 + "\nlast";
  const std::vector<std::string> want = {"{\"a\":1}", "short", "last"};
  for (std::size_t chunk : {input.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
    LineSplitter split(8);
    std::vector<std::string> got;
    int dropped = 0;
    auto deliver = [&got](std::string l) { got.push_back(std::move(l)); };
    for (std::size_t at = 0; at < input.size(); at += chunk) {
      dropped += split.feed(input.data() + at, std::min(chunk, input.size() - at), deliver);
    }
    split.finish(deliver);
    EXPECT_EQ(got, want) << "chunks of " << chunk;
    EXPECT_EQ(dropped, 3) << "chunks of " << chunk;
  }
  // An over-long last line without its line feed is not delivered at the end.
  LineSplitter split(8);
  std::vector<std::string> got;
  auto deliver = [&got](std::string l) { got.push_back(std::move(l)); };
  EXPECT_EQ(split.feed(long8.data(), long8.size(), deliver), 1);
  split.finish(deliver);
  EXPECT_TRUE(got.empty());
  // A line of exactly the bound is kept.
  const std::string eight(8, 'y');
  split.feed((eight + "\n").data(), 9, deliver);
  EXPECT_EQ(got, std::vector<std::string>{eight});
}

}  // namespace
}  // namespace dp::pipe
