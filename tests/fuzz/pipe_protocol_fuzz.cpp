// The pipe host's framing and message parser. Any line parses to a kind
// without a fault; a call's arguments are always a JSON array; and every line
// the host writes back is one line (no line feed inside) of readable JSON that
// carries the call's id; a result keeps the order of its members. The
// reader's framing cuts any input into the same lines whatever its reads.
#include "webview/pipe/protocol.cpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "webview/pipe/line_splitter.h"

using namespace dp::pipe;
using nlohmann::json;

namespace {
void oneLine(const std::string& line, const char* what) {
  FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
             "%s spans lines: %s", what, line.c_str());
  FUZZ_CHECK(!json::parse(line, nullptr, false).is_discarded(), "%s is not JSON: %s", what, line.c_str());
}

// The reader's framing against the plain rule, whatever the reads' sizes:
// every non-empty line without its line feed and a carriage return before it,
// lines over the bound dropped whole.
void framingHolds(const std::string& text) {
  constexpr std::size_t kMax = 24;
  std::vector<std::string> want;
  std::size_t from = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', from);
    std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (line.size() <= kMax) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) want.push_back(line);
    }
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  const std::size_t chunk = text.empty() ? 1 : static_cast<unsigned char>(text[0]) % 7 + 1;
  dp::pipe::LineSplitter split(kMax);
  std::vector<std::string> got;
  auto deliver = [&got](std::string l) { got.push_back(std::move(l)); };
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    split.feed(text.data() + at, std::min(chunk, text.size() - at), deliver);
  }
  split.finish(deliver);
  FUZZ_CHECK(got == want, "framing: %zu lines where %zu were due", got.size(), want.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  framingHolds(text);
  // Framing: the channel hands each line without its line feed.
  std::size_t from = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', from);
    const std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    const Inbound in = parseInbound(line);
    switch (in.kind) {
      case Inbound::Kind::Call: {
        FUZZ_CHECK(!in.method.empty(), "a call without a method");
        const json args = json::parse(in.argsJson, nullptr, false);
        FUZZ_CHECK(args.is_array(), "arguments that are not an array: %s", in.argsJson.c_str());
        const std::string ok = resultLine(in.id, "{\"a\":1}");
        const std::string bad = errorLine(in.id, line);
        oneLine(ok, "a result line");
        oneLine(bad, "an error line");
        FUZZ_CHECK(json::parse(ok)["id"] == json::parse(bad)["id"], "the two answers carry different ids");
        const json sent = json::parse(line, nullptr, false);
        if (sent.is_object() && sent.contains("id")) {
          FUZZ_CHECK(json::parse(ok)["id"] == sent["id"], "the answer's id differs from the call's: %s", line.c_str());
        }
        break;
      }
      case Inbound::Kind::Asset:
        oneLine(assetLine(in.id, "text/plain", in.path), "an asset line");
        break;
      case Inbound::Kind::Invalid:
        if (in.hasId) oneLine(errorLine(in.id, in.error), "an error line");
        break;
      default:
        break;
    }
    // A result goes out as the program wrote it: members keep their order (the
    // page reads the State's keys in order).
    // (The program's own JSON never holds a NUL byte; the checker reads up to one.)
    const auto mine = nlohmann::ordered_json::parse(line, nullptr, false);
    if (!mine.is_discarded() && line.find('\0') == std::string::npos) {
      const std::string out = resultLine(1, line);
      const auto back = nlohmann::ordered_json::parse(out, nullptr, false);
      FUZZ_CHECK(!back.is_discarded() && back["result"] == mine, "the result was rewritten: %s -> %s", line.c_str(),
                 out.c_str());
    }
    oneLine(eventLine("state", "{\"t\":" + json(line).dump(-1, ' ', false, json::error_handler_t::replace) + "}"),
            "an event line");
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return 0;
}
