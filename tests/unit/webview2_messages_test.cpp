// The WebView2 host's portable pieces: reading the page's messages, writing
// replies and events as data, the origin check and the runtime version rule.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "webview/page_messages.h"
#include "webview/webview2/drag.h"
#include "webview/webview2/runtime_version.h"

using namespace dp;
using namespace dp::wv2;
using Kind = PageMessage::Kind;

// Each page text maps to a kind. Call and BadCall keep the id so the call can still be answered;
// Ignore drops it. Missing args read as "[]", as with id 8. Object args, a missing method or a
// numeric method make a BadCall. A string id, a missing id, a non-object, non-JSON or empty text
// is ignored, and so is a non-boolean drag flag.
TEST(PageMessages, ReadsCallsAndRefusesMalformedOnes) {
  const struct {
    const char* text;
    Kind kind;
    std::int64_t id;
    const char* method;
    const char* args;
  } cases[] = {
      {R"({"id":1,"method":"Start","args":[]})", Kind::Call, 1, "Start", "[]"},
      {R"({"id":7,"method":"SetWorkMinutes","args":[25]})", Kind::Call, 7, "SetWorkMinutes", "[25]"},
      {R"({"id":8,"method":"GetState"})", Kind::Call, 8, "GetState", "[]"},
      {R"({"id":2,"method":"Start","args":{"a":1}})", Kind::BadCall, 2, "", ""},
      {R"({"id":3,"args":[]})", Kind::BadCall, 3, "", ""},
      {R"({"id":4,"method":5,"args":[]})", Kind::BadCall, 4, "", ""},
      {R"({"id":"5","method":"Start","args":[]})", Kind::Ignore, 0, "", ""},
      {R"({"method":"Start","args":[]})", Kind::Ignore, 0, "", ""},
      {R"([1,2])", Kind::Ignore, 0, "", ""},
      {"not json", Kind::Ignore, 0, "", ""},
      {"", Kind::Ignore, 0, "", ""},
      {R"({"drag":true})", Kind::Drag, 0, "", ""},
      {R"({"drag":"yes"})", Kind::Ignore, 0, "", ""},
  };
  for (const auto& c : cases) {
    PageMessage m = parsePageMessage(c.text);
    EXPECT_EQ(m.kind, c.kind) << c.text;
    if (c.kind == Kind::Call || c.kind == Kind::BadCall) {
      // The id is kept as its JSON text, so 7 must come back as "7".
      EXPECT_EQ(m.call.id.json, std::to_string(c.id)) << c.text;
    }
    if (c.kind == Kind::Call) {
      EXPECT_EQ(m.call.method, c.method) << c.text;
      EXPECT_EQ(m.call.argsJson, c.args) << c.text;
    }
    if (c.kind == Kind::BadCall) {
      // A BadCall has to carry error text for its reply.
      EXPECT_FALSE(m.error.empty()) << c.text;
    }
  }
}

// A move starts for a mouse whose button is still down, and for touch and
// pen, which set no mouse button at all (the card could not be dragged by them).
TEST(PageMessages, DragsNameTheirPointerAndTouchNeedsNoMouseButton) {
  // Each case gives the pointer type the message must report and whether a move may start for that
  // pointer and button state.
  const struct {
    const char* text;
    const char* pointer;
    bool buttonDown;
    bool starts;
  } cases[] = {
      {R"({"drag":true})", "mouse", true, true},
      {R"({"drag":true})", "mouse", false, false},
      {R"({"drag":true,"pointerType":"mouse"})", "mouse", false, false},
      {R"({"drag":true,"pointerType":"touch"})", "touch", false, true},
      {R"({"drag":true,"pointerType":"pen"})", "pen", false, true},
      {R"({"drag":true,"pointerType":"finger"})", "mouse", false, false},
      {R"({"drag":true,"pointerType":7})", "mouse", false, false},
  };
  for (const auto& c : cases) {
    PageMessage m = parsePageMessage(c.text);
    ASSERT_EQ(m.kind, Kind::Drag) << c.text;
    // A missing, unknown ("finger") or non-string pointerType reads as "mouse", which then needs
    // the button down.
    EXPECT_EQ(m.pointerType, c.pointer) << c.text;
    EXPECT_EQ(dragMayStart(m.pointerType, c.buttonDown), c.starts) << c.text << " button " << c.buttonDown;
  }
}

// The braces hold, as these cases use them, a success flag, the result as JSON text and the error
// text.
TEST(PageMessages, RepliesCarryResultsAsDataAndAlwaysSettle) {
  using nlohmann::json;
  // A title with quotes and a script tag stays a string inside the data.
  auto ok = json::parse(replyMessage(3, {true, R"({"title":"</script><b>\"x\"","n":1})", ""}));
  EXPECT_EQ(ok["id"], 3);
  // The result is embedded as JSON, not as a quoted string, so its members can be read directly.
  EXPECT_EQ(ok["result"]["title"], "</script><b>\"x\"");
  EXPECT_FALSE(ok.contains("error"));

  auto err = json::parse(replyMessage(4, {false, "", "bad argument"}));
  EXPECT_EQ(err["error"], "bad argument");
  EXPECT_FALSE(err.contains("result"));

  // Every reply settles. An empty result becomes null, unparseable result text becomes an error,
  // and a failure without text still gets a non-empty error.
  EXPECT_TRUE(json::parse(replyMessage(5, {true, "", ""}))["result"].is_null());
  EXPECT_TRUE(json::parse(replyMessage(6, {true, "{broken", ""})).contains("error"));
  EXPECT_FALSE(json::parse(replyMessage(7, {false, "", ""}))["error"].get<std::string>().empty());
  // Invalid UTF-8 from a window title must not throw on the way out.
  EXPECT_NO_THROW(replyMessage(8, {false, "", std::string("bad \xff byte")}));
}

// Ids are echoed byte for byte as the page wrote them, even past 64 bits (2^64-1, thirty digits)
// or with a fraction (1.5, 0.25).
TEST(PageMessages, RepliesNameTheCallExactlyAsThePageDid) {
  const struct {
    const char* text;
    const char* id;
  } cases[] = {
      {R"({"id":18446744073709551615,"method":"GetState"})", "18446744073709551615"},
      {R"({"id":1.5,"method":"GetState"})", "1.5"},
      {R"({"id":-3,"method":"GetState"})", "-3"},
      {R"({"id":123456789012345678901234567890,"method":"Start"})", "123456789012345678901234567890"},
      {R"({"args":[{"id":9}],"method":"Start","id":4})", "4"},
      {R"({"id":0.25,"method":5})", "0.25"},  // a bad call is answered by its id too
  };
  for (const auto& c : cases) {
    PageMessage m = parsePageMessage(c.text);
    ASSERT_TRUE(m.kind == Kind::Call || m.kind == Kind::BadCall) << c.text;
    EXPECT_EQ(m.call.id.json, c.id) << c.text;
    const std::string want = std::string("{\"id\":") + c.id + ",";
    // rfind(want, 0) == 0 checks that the reply begins with {"id":<id>, so the id comes first in
    // both success and error replies.
    EXPECT_EQ(replyMessage(m.call.id, {true, "null", ""}).rfind(want, 0), 0u) << c.text;
    EXPECT_EQ(replyMessage(m.call.id, {false, "", "no"}).rfind(want, 0), 0u) << c.text;
    // Parsed with exceptions off; a discarded result would mean the echoed id broke the JSON.
    EXPECT_FALSE(nlohmann::json::parse(replyMessage(m.call.id, {true, "[1]", ""}), nullptr, false).is_discarded());
  }
  // A null or object id cannot be echoed, so the whole message is ignored.
  for (const char* text : {R"({"id":null,"method":"Start"})", R"({"id":{"n":1},"method":"Start"})"}) {
    EXPECT_EQ(parsePageMessage(text).kind, Kind::Ignore) << text;
  }
  // The State keeps its key order on the way to the page.
  const std::string state = R"({"phase":"idle","running":false,"autoFitCard":true})";
  // The result text is spliced in verbatim; a round trip through nlohmann::json's default sorted
  // object would reorder these keys.
  EXPECT_EQ(replyMessage(7, {true, state, ""}), R"({"id":7,"result":)" + state + "}");
}

TEST(PageMessages, EventsWrapTheirPayload) {
  // The result is empty when the payload is not JSON; an empty payload gives null data.
  auto e = eventMessage("state", R"({"phase":"idle"})");
  ASSERT_TRUE(e);
  auto j = nlohmann::json::parse(*e);
  EXPECT_EQ(j["event"], "state");
  EXPECT_EQ(j["data"]["phase"], "idle");
  EXPECT_FALSE(eventMessage("state", "{not json"));
  EXPECT_TRUE(nlohmann::json::parse(*eventMessage("open-picker", ""))["data"].is_null());
}

// atOrigin needs scheme, host and port to match exactly. assetPathOf returns the path without
// query or fragment, "/" for the bare origin and "" off the origin. A longer host, user info
// before @, another port, http, or the origin written inside a path are all refused.
TEST(PageMessages, OriginMustMatchExactly) {
  const std::string o = "https://duskpane.localhost";
  const struct {
    const char* uri;
    bool at;
    const char* path;
  } cases[] = {
      {"https://duskpane.localhost/", true, "/"},
      {"https://duskpane.localhost", true, "/"},
      {"https://duskpane.localhost/index.html?x=1#top", true, "/index.html"},
      {"https://duskpane.localhost/assets/index-abc.js", true, "/assets/index-abc.js"},
      {"https://duskpane.localhost.evil.example/", false, ""},
      {"https://duskpane.localhost@evil.example/", false, ""},
      {"https://duskpane.localhost:8443/", false, ""},
      {"http://duskpane.localhost/", false, ""},
      {"https://evil.example/https://duskpane.localhost/", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(atOrigin(c.uri, o), c.at) << c.uri;
    EXPECT_EQ(assetPathOf(c.uri, o), c.path) << c.uri;
  }
}

TEST(RuntimeVersion, OnlyFourNumbersAtOrAboveTheMinimumCount) {
  const struct {
    const char* folder;
    bool usable;
  } cases[] = {
      {R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\94.0.992.31)", true},
      {R"(C:\x\94.0.992.30)", false},
      {R"(C:\x\94.0.993.0\)", true},
      {R"(C:\x\120.0.2210.91)", true},
      {R"(C:\x\93.9.9999.9999)", false},
      {R"(C:\x\100.0.0.0)", true},
      {R"(C:\x\0.0.0.0)", false},
      {R"(C:\x\100.0.0)", false},
      {R"(C:\x\100.0.0.0.1)", false},
      {R"(C:\x\100.0.x.0)", false},
      {R"(C:\x\99999999999.0.0.0)", false},
      {"", false},
      {"120.0.2210.91", true},
  };
  for (const auto& c : cases) EXPECT_EQ(runtimeUsable(c.folder), c.usable) << c.folder;
}
