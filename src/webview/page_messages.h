#pragma once
// The messages between the page's runtime and the host, as data only:
//   page → host  {"id":N,"method":"Start","args":[]}   and   {"drag":true[,"pointerType":"mouse"|"touch"|"pen"]}
//   host → page  {"id":N,"result":…} | {"id":N,"error":"…"} | {"event":"state","data":…}
// Nothing here is ever turned into script. Every host of the page speaks it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "webview/call_id.h"

namespace dp {

struct PageCall {
  CallId id;  // any JSON number, answered exactly as it came
  std::string method;
  std::string argsJson;  // always a JSON array
};

struct PageMessage {
  enum class Kind { Ignore, Call, BadCall, Drag } kind = Kind::Ignore;
  PageCall call;      // Call; for BadCall only the id
  std::string error;  // BadCall: what the page's promise rejects with
  std::string pointerType = "mouse";  // Drag: what pressed ("mouse", "touch" or "pen")
};

inline PageMessage parsePageMessage(std::string_view text) {
  PageMessage m;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return m;
  if (auto d = j.find("drag"); d != j.end() && *d == true) {
    m.kind = PageMessage::Kind::Drag;
    // Anything else counts as a mouse, which the host can check itself.
    if (auto p = j.find("pointerType"); p != j.end() && (*p == "touch" || *p == "pen")) m.pointerType = p->get<std::string>();
    return m;
  }
  auto id = j.find("id");
  // Without a usable id nobody waits for an answer, so there is no one to tell.
  if (id == j.end() || !id->is_number()) return m;
  auto raw = readCallId(text);
  if (!raw) return m;
  m.call.id = std::move(*raw);
  auto method = j.find("method");
  auto args = j.find("args");
  if (method == j.end() || !method->is_string() || method->get_ref<const std::string&>().empty()) {
    m.kind = PageMessage::Kind::BadCall;
    m.error = "missing method name";
    return m;
  }
  m.call.method = method->get<std::string>();
  if (args == j.end()) {
    m.call.argsJson = "[]";
  } else if (args->is_array()) {
    m.call.argsJson = args->dump();
  } else {
    m.kind = PageMessage::Kind::BadCall;
    m.error = "arguments must be an array";
    return m;
  }
  m.kind = PageMessage::Kind::Call;
  return m;
}

// A result that is not JSON (or nothing at all) must still settle the page's promise.
inline std::string replyMessage(const CallId& id, const CallResult& r) {
  auto text = [](const nlohmann::ordered_json& v) {
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // The id is pasted as written (it was read as a JSON number); the rest is data.
  const std::string head = "{\"id\":" + id.json + ",";
  if (r.ok) {
    if (r.json.empty()) return head + "\"result\":null}";
    auto v = nlohmann::ordered_json::parse(r.json, nullptr, false);
    if (v.is_discarded()) return head + "\"error\":" + text("the method gave an unreadable result") + "}";
    return head + "\"result\":" + text(v) + "}";
  }
  return head + "\"error\":" + text(r.error.empty() ? std::string("call failed") : r.error) + "}";
}

inline std::optional<std::string> eventMessage(std::string_view event, std::string_view payloadJson) {
  auto data = payloadJson.empty() ? nlohmann::ordered_json(nullptr)
                                  : nlohmann::ordered_json::parse(payloadJson, nullptr, false);
  if (data.is_discarded()) return std::nullopt;
  nlohmann::ordered_json j;
  j["event"] = std::string(event);
  j["data"] = std::move(data);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// True when `uri` lies at `origin` ("https://host", no trailing slash): the
// next character after it must end the authority, so "https://host.evil"
// and "https://host@evil" do not pass.
inline bool atOrigin(std::string_view uri, std::string_view origin) {
  if (uri.size() < origin.size() || uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  char c = uri[origin.size()];
  return c == '/' || c == '?' || c == '#';
}

// The asset path of a URI at `origin`: "/" for the root, query and fragment dropped.
inline std::string assetPathOf(std::string_view uri, std::string_view origin) {
  if (!atOrigin(uri, origin)) return {};
  std::string_view rest = uri.substr(origin.size());
  auto cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.empty()) return "/";
  return std::string(rest);
}

}  // namespace dp
