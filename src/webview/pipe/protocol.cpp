/*
 * Builds and reads the JSON lines that the pipe host exchanges with its harness. parseInbound
 * turns one input line into an Inbound: it checks the keys method, asset, drag and ghost in that
 * order and takes the first one present, or else records why the line is invalid. Outgoing lines
 * are built by joining strings, so call ids and JSON written by the program keep their text.
 * oneLineJson removes whitespace outside strings so each message stays on one line, and base64
 * encodes asset bodies.
 */
#include "webview/pipe/protocol.h"

#include <nlohmann/json.hpp>

namespace dp::pipe {

using nlohmann::json;

namespace {

// Text from the program goes out as it was written: the State's keys keep
// their order. Only whitespace between tokens is dropped, so pretty JSON
// cannot break the line framing (a line feed inside a JSON string is always
// escaped). Anything that is not valid JSON goes out as null.
std::string oneLineJson(std::string_view text) {
  // The text is validated first, so the loop below can rely on every string being closed; for
  // example { "a" : [1, 2] } becomes {"a":[1,2]}, while a space inside "a b" stays.
  if (!json::accept(text)) return "null";
  std::string out;
  out.reserve(text.size());
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      out += c;
      // escaped remembers a preceding backslash, so an escaped quote such as \" is copied without
      // ending the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    // These four are the only whitespace JSON allows between tokens, so dropping them changes no
    // value.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') inString = true;
    out += c;
  }
  return out;
}

std::string quoted(std::string_view s) {
  // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing, so
  // any message still becomes a quoted JSON string.
  return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Inbound parseInbound(std::string_view line) {
  Inbound in;
  // With exceptions off, bad input gives a discarded value instead of throwing.
  json v = json::parse(line, nullptr, false);
  if (v.is_discarded() || !v.is_object()) {
    in.error = "not a JSON object";
    return in;
  }
  if (auto it = v.find("id"); it != v.end() && it->is_number()) {
    // The number's own text: the answer must name the call exactly as it came.
    if (auto id = readCallId(line)) {
      in.id = std::move(*id);
      in.hasId = true;
    }
  }
  // A method key wins over asset, drag and ghost, so a line that carries both method and asset is
  // treated as a call.
  if (auto it = v.find("method"); it != v.end()) {
    if (!it->is_string()) {
      in.error = "method must be a string";
      return in;
    }
    if (!in.hasId) {
      in.error = "a call needs a numeric id";
      return in;
    }
    in.method = it->get<std::string>();
    if (in.method.empty()) {
      in.error = "missing method name";
      return in;
    }
    // A missing or null args leaves argsJson at its default of [].
    if (auto a = v.find("args"); a != v.end() && !a->is_null()) {
      if (!a->is_array()) {
        in.error = "args must be an array";
        return in;
      }
      in.argsJson = a->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    in.kind = Inbound::Kind::Call;
    return in;
  }
  if (auto it = v.find("asset"); it != v.end()) {
    if (!it->is_string() || !in.hasId) {
      in.error = "an asset request needs a path and a numeric id";
      return in;
    }
    in.path = it->get<std::string>();
    in.kind = Inbound::Kind::Asset;
    return in;
  }
  if (auto it = v.find("drag"); it != v.end()) {
    // The value must be exactly two numbers; [1] or [1,"2"] is refused.
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
      in.error = "drag needs [dx, dy]";
      return in;
    }
    in.dx = (*it)[0].get<double>();
    in.dy = (*it)[1].get<double>();
    in.kind = Inbound::Kind::Drag;
    return in;
  }
  if (auto it = v.find("ghost"); it != v.end()) {
    if (!it->is_boolean()) {
      in.error = "ghost needs true or false";
      return in;
    }
    in.ghost = it->get<bool>();
    in.kind = Inbound::Kind::Ghost;
    return in;
  }
  in.error = "unknown message";
  return in;
}

std::string resultLine(const CallId& id, std::string_view resultJson) {
  // id.json is spliced in as raw text, so an id sent as 1.50 comes back as 1.50.
  return "{\"id\":" + id.json + ",\"result\":" + oneLineJson(resultJson) + "}";
}

std::string errorLine(const CallId& id, std::string_view message) {
  return "{\"id\":" + id.json + ",\"error\":" + quoted(message) + "}";
}

std::string eventLine(std::string_view event, std::string_view payloadJson) {
  return "{\"event\":" + quoted(event) + ",\"data\":" + oneLineJson(payloadJson) + "}";
}

std::string assetLine(const CallId& id, std::string_view mime, std::string_view body) {
  // base64 output holds only alphabet characters and '=', so it needs no escaping inside the
  // quotes.
  return "{\"id\":" + id.json + ",\"mime\":" + quoted(mime) + ",\"base64\":\"" + base64(body) + "\"}";
}

std::string windowLine(const WindowPlace& p) {
  // The handle goes out as decimal text, so 1234 is sent as "1234".
  json v = {{"hwnd", std::to_string(p.hwnd)}, {"x", p.x}, {"y", p.y}, {"w", p.w}, {"h", p.h},
            {"visible", p.visible}, {"iconic", p.iconic}};
  return json{{"window", v}}.dump();
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of 3 bytes yields 4 characters; for 4 bytes, (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group packs 3 bytes into a 24-bit n and emits four 6-bit indexes.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += kDigits[(n >> 6) & 63];
    out += kDigits[n & 63];
  }
  // One leftover byte gives two digits plus "==", and two give three digits plus "="; empty input
  // gives an empty string.
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint8_t(bytes[i]) << 16;
    if (rest == 2) n |= std::uint8_t(bytes[i + 1]) << 8;
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += rest == 2 ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace dp::pipe
