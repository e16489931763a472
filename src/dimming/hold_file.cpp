/*
 * Turns the hold record into JSON and back, refusing any document whose shape or field types
 * differ, and keeps one file of it on disk. HoldFile answers every read and change by reading the
 * file again under its mutex; update applies the change to that fresh copy and writes it
 * atomically only when the record changed, so changes from several threads apply one after
 * another.
 */
#include "dimming/hold_file.h"

#include <nlohmann/json.hpp>

#include "base/fileio.h"
#include "base/log.h"
#include "base/places.h"
#include "timer/prefs.h"

namespace dp {

namespace {

using json = nlohmann::json;

// A few hundred windows and daemons at the very most: anything larger is not ours.
constexpr std::size_t kHoldMaxBytes = 256 * 1024;

bool integer(const json& j, std::int64_t& out) {
  // Unsigned is tested first: a value above INT64_MAX, such as 9223372036854775808, is refused
  // rather than wrapped to a negative; floats, strings and booleans are refused too.
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (!j.is_number_integer()) return false;
  out = j.get<std::int64_t>();
  return true;
}

const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

bool decodeHold(std::string_view bytes, HoldRecord& out) {
  if (bytes.size() > kHoldMaxBytes) return false;
  try {
    // With exceptions off, malformed text comes back as a discarded value instead of a throw; the
    // catch still turns any other exception into false.
    json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    // The record is built apart and moved into out only at the end, so a failure midway leaves out
    // as it was; a missing "banners" or "raised" key reads as an empty list.
    HoldRecord r;
    if (const json* b = member(doc, "banners")) {
      if (!b->is_array()) return false;
      for (const json& e : *b) {
        if (!e.is_object()) return false;
        const json *place = member(e, "place"), *orig = member(e, "orig"), *written = member(e, "written");
        BannerHoldEntry h;
        if (!place || !place->is_string() || !orig || !integer(*orig, h.orig) || !written ||
            !integer(*written, h.written))
          return false;
        h.place = place->get<std::string>();
        r.banners.push_back(std::move(h));
      }
    }
    if (const json* w = member(doc, "raised")) {
      if (!w->is_array()) return false;
      for (const json& e : *w) {
        if (!e.is_object()) return false;
        const json *id = member(e, "id"), *pid = member(e, "pid"), *cls = member(e, "class");
        RaisedEntry x;
        // A negative or fractional id fails is_number_unsigned and rejects the whole file.
        if (!id || !id->is_number_unsigned() || !pid || !integer(*pid, x.pid) || !cls || !cls->is_string())
          return false;
        x.id = id->get<std::uint64_t>();
        x.cls = cls->get<std::string>();
        r.raised.push_back(std::move(x));
      }
    }
    out = std::move(r);
    return true;
  } catch (...) {
    return false;
  }
}

std::string encodeHold(const HoldRecord& r) {
  json banners = json::array();
  for (const BannerHoldEntry& h : r.banners)
    banners.push_back(json{{"place", h.place}, {"orig", h.orig}, {"written", h.written}});
  json raised = json::array();
  for (const RaisedEntry& x : r.raised) raised.push_back(json{{"id", x.id}, {"pid", x.pid}, {"class", x.cls}});
  json doc;
  doc["banners"] = std::move(banners);
  doc["raised"] = std::move(raised);
  // Names from the desktop may hold anything: bad bytes go as U+FFFD rather
  // than stop the write.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string holdPath() { return dataFilePath(DataFile::hold); }

HoldFile::HoldFile(std::string path) : path_(std::move(path)) {}

std::string HoldFile::path() const { return path_.empty() ? holdPath() : path_; }

HoldRecord HoldFile::readLocked() {
  HoldRecord r;
  std::string bytes;
  // Missing or damaged: nothing to give back. A damaged file stays as it is
  // until the next change replaces it whole.
  if (readPrefsFile(path(), bytes)) decodeHold(bytes, r);
  return r;
}

HoldRecord HoldFile::read() {
  std::lock_guard<std::mutex> lk(mu_);
  return readLocked();
}

bool HoldFile::update(const std::function<void(HoldRecord&)>& change) {
  std::lock_guard<std::mutex> lk(mu_);
  HoldRecord before = readLocked();
  HoldRecord after = before;
  change(after);
  // An unchanged record answers true with no write, so a damaged file read as empty stays on disk
  // when the change leaves the record empty.
  if (after == before) return true;
  std::string why;
  if (writeFileAtomic(path(), encodeHold(after), &why)) return true;
  logf("the hold file could not be written: %s", why.c_str());
  return false;
}

HoldFile& holdFile() {
  // A function-local static, built on the first call, which C++ makes thread-safe.
  static HoldFile f;
  return f;
}

}  // namespace dp
