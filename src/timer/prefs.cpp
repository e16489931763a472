#include "timer/prefs.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "shell/fileio.h"
#include "shell/log.h"

namespace dp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefsName = "duskpane-prefs.json";
constexpr const char* kTmpSuffix = ".tmp";
constexpr int kPrefsMode = 0600;
// Deeper documents are refused rather than walked.
constexpr std::size_t kMaxDepth = 10000;

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// --- invalid text inside strings --------------------------------------------

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at p (RFC 3629: no overlongs, no
// surrogates, nothing past U+10FFFF), or 0 when the byte starts none.
std::size_t validSequence(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t left = s.size() - i;
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < left && b(i + k) >= lo && b(i + k) <= hi;
  };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

int hexValue(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The JSON parser refuses what a hand-edited or damaged file may well hold
// inside a string: bytes that are not UTF-8 and escaped surrogates without
// their partner. Both read as U+FFFD instead; outside strings nothing
// changes, so malformed JSON stays malformed.
std::string replaceBadText(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool inString = false;
  std::size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (!inString) {
      if (c == '"') inString = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = false;
      out += c;
      ++i;
    } else if (c == '\\') {
      if (i + 1 < in.size() && in[i + 1] == 'u') {
        int u = hexValue(in, i + 2);
        if (u >= 0xD800 && u <= 0xDBFF) {
          int lo = i + 7 < in.size() && in[i + 6] == '\\' && in[i + 7] == 'u' ? hexValue(in, i + 8) : -1;
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            out.append(in.substr(i, 12));
            i += 12;
          } else {
            out += "\\uFFFD";
            i += 6;
          }
          continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
          out += "\\uFFFD";
          i += 6;
          continue;
        }
      }
      // Any other escape: keep it and the character after it as they are.
      out += c;
      if (i + 1 < in.size()) out += in[i + 1];
      i += 2;
    } else {
      std::size_t n = validSequence(in, i);
      if (n == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(in.substr(i, n));
        i += n;
      }
    }
  }
  return out;
}

// --- member names -------------------------------------------------------------

enum class Field { none, workMin, breakMin, autoFocus, liftOnBreak, muteToasts, sound, soundVolume, x, y, haveXY, cardW, cardH, toastHeld, toastOrig, hotkeyStartPause, hotkeyDim, dimStrength };

struct Key {
  const char* name;
  Field field;
};
constexpr Key kKeys[] = {
    {"workMin", Field::workMin},       {"breakMin", Field::breakMin},   {"autoFocus", Field::autoFocus},
    {"liftOnBreak", Field::liftOnBreak}, {"muteToasts", Field::muteToasts}, {"sound", Field::sound},
    {"soundVolume", Field::soundVolume}, {"x", Field::x},               {"y", Field::y},
    {"haveXY", Field::haveXY},         {"cardW", Field::cardW},         {"cardH", Field::cardH},
    {"toastHeld", Field::toastHeld},   {"toastOrig", Field::toastOrig},
    {"hotkeyStartPause", Field::hotkeyStartPause}, {"hotkeyDim", Field::hotkeyDim},
    {"dimStrength", Field::dimStrength},
};

// Simple case folding as far as it can reach our (ASCII) names: ASCII
// letters, and the two non-ASCII letters whose folds are ASCII: U+017F (long
// s) and U+212A (Kelvin sign).
std::string fold(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (s.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      i += 1;
    } else if (s.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

Field matchKey(const std::string& key) {
  for (const auto& k : kKeys)
    if (key == k.name) return k.field;
  std::string f = fold(key);
  for (const auto& k : kKeys)
    if (f == fold(k.name)) return k.field;
  return Field::none;
}

// --- the reader -----------------------------------------------------------------

using json = nlohmann::json;

// Walks the document once, taking the members of the top-level object in
// order; anything deeper, or any member it does not know, is only checked for
// syntax. Returning false ends the parse and the whole file is ignored.
class PrefsReader : public nlohmann::json_sax<json> {
 public:
  explicit PrefsReader(prefs& out) : p_(out) {}

  bool null() override { return true; }  // top-level null or a null member: nothing to take
  bool boolean(bool v) override {
    if (depth_ == 0) return false;
    if (depth_ > 1 || field_ == Field::none) return true;
    bool* b = boolField();
    if (!b) return false;
    *b = v;
    return true;
  }
  bool number_integer(number_integer_t v) override { return integer(v); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      if (depth_ == 0) return false;
      if (depth_ > 1 || field_ == Field::none) return true;
      if (field_ == Field::soundVolume) {
        p_.soundVolume = static_cast<double>(v);
        return true;
      }
      return false;  // an integer member that does not fit signed 64 bits
    }
    return integer(static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t v, const string_t&) override {
    if (depth_ == 0) return false;
    if (depth_ > 1 || field_ == Field::none) return true;
    if (field_ != Field::soundVolume || !std::isfinite(v)) return false;
    p_.soundVolume = v;
    return true;
  }
  bool string(string_t& v) override {
    if (depth_ == 0) return false;
    if (depth_ > 1 || field_ == Field::none) return true;
    if (field_ != Field::sound) return false;
    p_.sound = v;
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& k) override {
    if (depth_ == 1) field_ = matchKey(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;
    return open();
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    if (depth_ == 1 && field_ != Field::none) return false;  // a known member holding an object or array
    if (++depth_ > kMaxDepth) return false;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool integer(std::int64_t v) {
    if (depth_ == 0) return false;
    if (depth_ > 1 || field_ == Field::none) return true;
    std::int64_t* i = intField();
    if (i) {
      *i = v;
      return true;
    }
    if (field_ == Field::soundVolume) {
      p_.soundVolume = static_cast<double>(v);
      return true;
    }
    return false;
  }
  bool* boolField() {
    switch (field_) {
      case Field::autoFocus: return &p_.autoFocus;
      case Field::liftOnBreak: return &p_.liftOnBreak;
      case Field::muteToasts: return &p_.muteToasts;
      case Field::haveXY: return &p_.haveXY;
      case Field::toastHeld: return &p_.toastHeld;
      case Field::hotkeyStartPause: return &p_.hotkeyStartPause;
      case Field::hotkeyDim: return &p_.hotkeyDim;
      default: return nullptr;
    }
  }
  std::int64_t* intField() {
    switch (field_) {
      case Field::workMin: return &p_.workMin;
      case Field::breakMin: return &p_.breakMin;
      case Field::x: return &p_.x;
      case Field::y: return &p_.y;
      case Field::cardW: return &p_.cardW;
      case Field::cardH: return &p_.cardH;
      case Field::toastOrig: return &p_.toastOrig;
      case Field::dimStrength: return &p_.dimStrength;
      default: return nullptr;
    }
  }

  prefs& p_;
  std::size_t depth_ = 0;
  Field field_ = Field::none;
};

template <class T>
void appendInt(std::string& out, T v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::string prefsPath() { return localCacheDir() + kSep + kPrefsName; }

bool decodePrefs(std::string_view bytes, prefs& out) {
  // A byte-order mark is not JSON white space; the parser would skip it.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return false;
  try {
    prefs p;
    PrefsReader reader(p);
    std::string text = replaceBadText(bytes);
    if (!json::sax_parse(text, &reader, json::input_format_t::json, true)) return false;
    out = std::move(p);
    return true;
  } catch (...) {
    return false;
  }
}

std::string formatVolume(double v) {
  char buf[64];
  double a = std::fabs(v);
  // Very small and very large magnitudes take the exponent form, with the
  // exponent's leading zero dropped ("1e-7").
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, v, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (exp) {
    std::size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

bool encodePrefs(const prefs& p, std::string& out) {
  if (!std::isfinite(p.soundVolume)) return false;
  auto b = [](bool v) { return v ? "true" : "false"; };
  std::string s;
  s.reserve(256);
  s += "{\"workMin\":";
  appendInt(s, p.workMin);
  s += ",\"breakMin\":";
  appendInt(s, p.breakMin);
  s += ",\"autoFocus\":";
  s += b(p.autoFocus);
  s += ",\"liftOnBreak\":";
  s += b(p.liftOnBreak);
  s += ",\"muteToasts\":";
  s += b(p.muteToasts);
  s += ",\"sound\":";
  s += json(p.sound).dump(-1, ' ', false, json::error_handler_t::replace);
  s += ",\"soundVolume\":";
  s += formatVolume(p.soundVolume);
  s += ",\"x\":";
  appendInt(s, p.x);
  s += ",\"y\":";
  appendInt(s, p.y);
  s += ",\"haveXY\":";
  s += b(p.haveXY);
  s += ",\"cardW\":";
  appendInt(s, p.cardW);
  s += ",\"cardH\":";
  appendInt(s, p.cardH);
  s += ",\"toastHeld\":";
  s += b(p.toastHeld);
  s += ",\"toastOrig\":";
  appendInt(s, p.toastOrig);
  s += ",\"hotkeyStartPause\":";
  s += b(p.hotkeyStartPause);
  s += ",\"hotkeyDim\":";
  s += b(p.hotkeyDim);
  s += ",\"dimStrength\":";
  appendInt(s, p.dimStrength);
  s += '}';
  out = std::move(s);
  return true;
}

void writeFileAtomic(const std::string& path, std::string_view bytes) {
  try {
    std::string tmp = path + kTmpSuffix;
    if (writeWhole(tmp, bytes, kPrefsMode)) {
      std::error_code ec;
      fs::rename(pathFromUtf8(tmp), pathFromUtf8(path), ec);
      if (!ec) return;
      fs::remove(pathFromUtf8(tmp), ec);
    }
    writeWhole(path, bytes, kPrefsMode);
  } catch (...) {
  }
}

}  // namespace dp
