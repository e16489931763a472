// The WebView2 host's page-message parser: any text is read without a fault,
// and every answer to a call, result or refusal, carries the call's id exactly
// as the page sent it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_check.h"
#include "webview/page_messages.h"

using namespace dp;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const PageMessage m = parsePageMessage(text);
  if (m.kind != PageMessage::Kind::Call && m.kind != PageMessage::Kind::BadCall) return 0;
  if (m.kind == PageMessage::Kind::Call) {
    FUZZ_CHECK(!m.call.method.empty(), "a call without a method");
    FUZZ_CHECK(json::parse(m.call.argsJson, nullptr, false).is_array(), "arguments that are not an array");
  }
  const json sent = json::parse(text, nullptr, false);
  FUZZ_CHECK(sent.is_object() && sent.contains("id"), "a call answered without an id to answer");

  dp::CallResult results[3];
  results[0].json = "{\"phase\":\"idle\"}";
  results[1].ok = false;
  results[1].error = text;
  results[2].json = "not json";
  for (const auto& r : results) {
    const std::string reply = replyMessage(m.call.id, r);
    const json back = json::parse(reply, nullptr, false);
    FUZZ_CHECK(back.is_object() && back.contains("id"), "an unreadable answer: %s", reply.c_str());
    FUZZ_CHECK(back["id"] == sent["id"] && back["id"].dump() == sent["id"].dump(),
               "the answer carries id %s for the call's %s", back["id"].dump().c_str(), sent["id"].dump().c_str());
    FUZZ_CHECK(back.contains("result") != back.contains("error"), "an answer must be a result or an error");
  }
  return 0;
}
