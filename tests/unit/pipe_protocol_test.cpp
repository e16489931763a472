// The pipe host's line framing. The protocol is compiled into the pipe host
// alone (not the program library), so its one source is built in here.
#include "webview/pipe/protocol.cpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
