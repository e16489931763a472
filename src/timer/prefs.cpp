#include "timer/prefs.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fileio.h"
#include "base/log.h"
#include "base/places.h"

namespace dp {

namespace {

constexpr const char* kTmpSuffix = ".tmp";
constexpr int kPrefsMode = 0600;
// A scanner or a backup tool may hold the file for a moment, on Windows
// without sharing it: reading defaults then would save them over the user's
// settings at the first change.
constexpr int kReadTries = 8;
constexpr auto kReadRetryDelay = std::chrono::milliseconds(50);
// The same holders can refuse the replace for a moment.
constexpr int kRenameTries = 10;
constexpr auto kRenameRetryDelay = std::chrono::milliseconds(20);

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

// --- numbers beyond a double -------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberChar(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The JSON number grammar, whole token.
bool isJsonNumber(std::string_view t) {
  std::size_t i = 0, n = t.size();
  auto digits = [&] {
    std::size_t from = i;
    while (i < n && isDigit(t[i])) ++i;
    return i > from;
  };
  if (i < n && t[i] == '-') ++i;
  if (i < n && t[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

// Whether a valid JSON number is too large for a double (the parser refuses
// such a number outright, wherever it stands). Tiny ones read as zero.
bool overflowsDouble(std::string_view t) {
  double v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc::result_out_of_range) return false;
  // Out of range either way: compare the decimal magnitude with one.
  std::size_t i = t[0] == '-' ? 1 : 0;
  std::int64_t magnitude = 0;
  bool seen = false;
  bool fraction = false;
  std::int64_t zerosAfterPoint = 0;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      fraction = true;
    } else if (!seen && t[i] != '0') {
      seen = true;
      magnitude = fraction ? -zerosAfterPoint - 1 : 0;
    } else if (seen && !fraction) {
      ++magnitude;
    } else if (!seen && fraction) {
      ++zerosAfterPoint;
    }
  }
  if (!seen) return false;  // zero
  std::int64_t exp = 0;
  if (i < t.size()) {
    ++i;
    bool neg = t[i] == '-';
    if (t[i] == '+' || t[i] == '-') ++i;
    for (; i < t.size(); ++i) exp = std::min<std::int64_t>(exp * 10 + (t[i] - '0'), std::int64_t{1} << 40);
    if (neg) exp = -exp;
  }
  return magnitude + exp > 0;
}

// The JSON parser refuses what a hand-edited or damaged file may well hold
// inside a string: bytes that are not UTF-8 and escaped surrogates without
// their partner. Both read as U+FFFD instead. It also refuses valid numbers
// beyond a double, which must not spoil a file when they stand in a member
// we skip: each becomes 0, and its place among the file's numbers (counted
// from 0, in document order) goes to `tooLarge` for the reader to judge.
// Otherwise nothing outside strings changes, so malformed JSON stays
// malformed.
std::string prepareText(std::string_view in, std::vector<std::size_t>& tooLarge) {
  std::string out;
  out.reserve(in.size());
  bool inString = false;
  std::size_t numbers = 0;
  std::size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (!inString) {
      if (c == '-' || isDigit(c)) {
        std::size_t end = i;
        while (end < in.size() && isNumberChar(in[end])) ++end;
        std::string_view token = in.substr(i, end - i);
        // A run that is not one number makes the document malformed anyway;
        // only whole numbers are counted, as the parser reports them.
        if (isJsonNumber(token)) {
          if (overflowsDouble(token)) {
            tooLarge.push_back(numbers);
            token = "0";
          }
          ++numbers;
        }
        out.append(token);
        i = end;
        continue;
      }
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

enum class Field { none, workMin, breakMin, autoFocus, liftOnBreak, muteToasts, sound, soundVolume, x, y, haveXY, cardW, cardH, toastHeld, toastOrig, hotkeyStartPause, hotkeyDim, dimStrength, longBreakEvery, longBreakMin, setDone, setDay, closeToTray, chimeOn, chimeVolume, goalMin, pauseOnLock, idleMin, startInTray, hotkeyStartPauseKeys, hotkeyDimKeys };

// Members from this one on came after the first release. A file that holds
// one of them wrongly (a hand edit, a later version's idea of it) loses that
// member alone, which keeps its default; the first release's members keep
// their rule that any type error discards the whole file. New members go at
// the end.
constexpr Field kFirstAddedField = Field::hotkeyStartPause;
bool addedLater(Field f) { return static_cast<int>(f) >= static_cast<int>(kFirstAddedField); }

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
    {"dimStrength", Field::dimStrength}, {"longBreakEvery", Field::longBreakEvery},
    {"longBreakMin", Field::longBreakMin}, {"setDone", Field::setDone}, {"setDay", Field::setDay},
    {"closeToTray", Field::closeToTray}, {"chimeOn", Field::chimeOn}, {"chimeVolume", Field::chimeVolume},
    {"goalMin", Field::goalMin},
    {"pauseOnLock", Field::pauseOnLock}, {"idleMin", Field::idleMin},
    {"startInTray", Field::startInTray},
    {"hotkeyStartPauseKeys", Field::hotkeyStartPauseKeys}, {"hotkeyDimKeys", Field::hotkeyDimKeys},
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
  PrefsReader(prefs& out, const std::vector<std::size_t>& tooLarge) : p_(out), tooLarge_(tooLarge) {}

  bool null() override {
    // Top-level null or a null member: nothing to take (a later member is
    // back at its default, as with any value it cannot hold).
    if (depth_ == 1 && addedLater(field_)) return wrongValue();
    return true;
  }
  bool boolean(bool v) override {
    if (depth_ == 0) return false;
    if (depth_ > 1 || field_ == Field::none) return true;
    bool* b = boolField();
    if (!b) return wrongValue();
    *b = v;
    return true;
  }
  bool number_integer(number_integer_t v) override {
    if (nextNumberTooLarge()) return skipped();
    return integer(v);
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (nextNumberTooLarge()) return skipped();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      if (depth_ == 0) return false;
      if (depth_ > 1 || field_ == Field::none) return true;
      if (field_ == Field::soundVolume) {
        p_.soundVolume = static_cast<double>(v);
        return true;
      }
      return wrongValue();  // an integer member that does not fit signed 64 bits
    }
    return integer(static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t v, const string_t&) override {
    if (nextNumberTooLarge()) return skipped();
    if (depth_ == 0) return false;
    if (depth_ > 1 || field_ == Field::none) return true;
    if (field_ == Field::chimeVolume && std::isfinite(v)) {
      p_.chimeVolume = v;
      return true;
    }
    if (field_ != Field::soundVolume || !std::isfinite(v)) return wrongValue();
    p_.soundVolume = v;
    return true;
  }
  bool string(string_t& v) override {
    if (depth_ == 0) return false;
    if (depth_ > 1 || field_ == Field::none) return true;
    if (std::string* t = textField()) {
      *t = v;
      return true;
    }
    return wrongValue();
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
  // The parser walks nesting without recursion, so any depth is only a count.
  bool open() {
    if (depth_ == 1 && field_ != Field::none) {
      // A known member holding an object or array.
      if (!wrongValue()) return false;
      field_ = Field::none;  // what it holds is skipped like an unknown member
    }
    ++depth_;
    return true;
  }
  // The value at hand cannot be the current member's: a first-release member
  // spoils the file; a later one keeps its default and the reading goes on.
  bool wrongValue() {
    if (!addedLater(field_)) return false;
    const prefs defaults;
    if (bool* b = boolField()) *b = defaults.*boolMember(field_);
    if (std::int64_t* i = intField()) *i = defaults.*intMember(field_);
    if (field_ == Field::chimeVolume) p_.chimeVolume = defaults.chimeVolume;
    if (std::string* t = textField()) *t = defaults.*textMember(field_);
    return true;
  }
  bool nextNumberTooLarge() {
    bool hit = next_ < tooLarge_.size() && tooLarge_[next_] == numbers_;
    if (hit) ++next_;
    ++numbers_;
    return hit;
  }
  // A number no double holds: fine where nothing is taken, fatal where a
  // member would take it.
  bool skipped() {
    if (depth_ > 1 || (depth_ == 1 && field_ == Field::none)) return true;
    return depth_ == 1 && wrongValue();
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
    if (field_ == Field::chimeVolume) {
      p_.chimeVolume = static_cast<double>(v);
      return true;
    }
    return wrongValue();
  }
  static bool prefs::*boolMember(Field f) {
    switch (f) {
      case Field::autoFocus: return &prefs::autoFocus;
      case Field::liftOnBreak: return &prefs::liftOnBreak;
      case Field::muteToasts: return &prefs::muteToasts;
      case Field::haveXY: return &prefs::haveXY;
      case Field::toastHeld: return &prefs::toastHeld;
      case Field::hotkeyStartPause: return &prefs::hotkeyStartPause;
      case Field::hotkeyDim: return &prefs::hotkeyDim;
      case Field::closeToTray: return &prefs::closeToTray;
      case Field::chimeOn: return &prefs::chimeOn;
      case Field::startInTray: return &prefs::startInTray;
      case Field::pauseOnLock: return &prefs::pauseOnLock;
      default: return nullptr;
    }
  }
  static std::int64_t prefs::*intMember(Field f) {
    switch (f) {
      case Field::workMin: return &prefs::workMin;
      case Field::breakMin: return &prefs::breakMin;
      case Field::x: return &prefs::x;
      case Field::y: return &prefs::y;
      case Field::cardW: return &prefs::cardW;
      case Field::cardH: return &prefs::cardH;
      case Field::toastOrig: return &prefs::toastOrig;
      case Field::dimStrength: return &prefs::dimStrength;
      case Field::longBreakEvery: return &prefs::longBreakEvery;
      case Field::longBreakMin: return &prefs::longBreakMin;
      case Field::setDone: return &prefs::setDone;
      case Field::setDay: return &prefs::setDay;
      case Field::goalMin: return &prefs::goalMin;
      case Field::idleMin: return &prefs::idleMin;
      default: return nullptr;
    }
  }
  static std::string prefs::*textMember(Field f) {
    switch (f) {
      case Field::sound: return &prefs::sound;
      case Field::hotkeyStartPauseKeys: return &prefs::hotkeyStartPauseKeys;
      case Field::hotkeyDimKeys: return &prefs::hotkeyDimKeys;
      default: return nullptr;
    }
  }
  std::string* textField() {
    auto m = textMember(field_);
    return m ? &(p_.*m) : nullptr;
  }
  bool* boolField() {
    auto m = boolMember(field_);
    return m ? &(p_.*m) : nullptr;
  }
  std::int64_t* intField() {
    auto m = intMember(field_);
    return m ? &(p_.*m) : nullptr;
  }

  prefs& p_;
  const std::vector<std::size_t>& tooLarge_;
  std::size_t next_ = 0;     // into tooLarge_
  std::size_t numbers_ = 0;  // numbers seen so far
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

std::string prefsPath() { return dataFilePath(DataFile::prefs); }

bool decodePrefs(std::string_view bytes, prefs& out) {
  // A byte-order mark is not JSON white space; the parser would skip it.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return false;
  try {
    prefs p;
    std::vector<std::size_t> tooLarge;
    std::string text = prepareText(bytes, tooLarge);
    PrefsReader reader(p, tooLarge);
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
  if (!std::isfinite(p.soundVolume) || !std::isfinite(p.chimeVolume)) return false;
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
  s += ",\"longBreakEvery\":";
  appendInt(s, p.longBreakEvery);
  s += ",\"longBreakMin\":";
  appendInt(s, p.longBreakMin);
  s += ",\"setDone\":";
  appendInt(s, p.setDone);
  s += ",\"setDay\":";
  appendInt(s, p.setDay);
  s += ",\"closeToTray\":";
  s += b(p.closeToTray);
  s += ",\"chimeOn\":";
  s += b(p.chimeOn);
  s += ",\"chimeVolume\":";
  s += formatVolume(p.chimeVolume);
  s += ",\"goalMin\":";
  appendInt(s, p.goalMin);
  s += ",\"pauseOnLock\":";
  s += b(p.pauseOnLock);
  s += ",\"idleMin\":";
  appendInt(s, p.idleMin);
  s += ",\"startInTray\":";
  s += b(p.startInTray);
  s += ",\"hotkeyStartPauseKeys\":";
  s += json(p.hotkeyStartPauseKeys).dump(-1, ' ', false, json::error_handler_t::replace);
  s += ",\"hotkeyDimKeys\":";
  s += json(p.hotkeyDimKeys).dump(-1, ' ', false, json::error_handler_t::replace);
  s += '}';
  out = std::move(s);
  return true;
}

const char* fileStepName(FileStep s) {
  switch (s) {
    case FileStep::openTmp: return "open";
    case FileStep::write: return "write";
    case FileStep::flush: return "flush";
    case FileStep::close: return "close";
    case FileStep::rename: return "rename";
    case FileStep::openRead: return "read";
  }
  return "?";
}

namespace {

// Lets a test fail (or kill) the step about to run.
bool stepAllowed(FileStep s) {
  auto hook = fileStepHook.load();
  return !hook || hook(s);
}

// The error a step failed with; a refused step reads as the disk's refusal.
constexpr int kRefusedByHook = -2;

int runStep(FileStep s, auto&& op) {
  if (!stepAllowed(s)) return kRefusedByHook;
  return op();
}

}  // namespace

bool readPrefsFile(const std::string& path, std::string& out) {
  for (int attempt = 1;; ++attempt) {
    ReadStatus st = stepAllowed(FileStep::openRead) ? readAtMost(path, kMaxPrefsBytes, out) : ReadStatus::cannotOpen;
    if (st == ReadStatus::ok) return true;
    if (st != ReadStatus::cannotOpen || attempt == kReadTries) return false;
    std::this_thread::sleep_for(kReadRetryDelay);
  }
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* why) {
  FileStep step = FileStep::openTmp;
  int err = -1;
  try {
    std::string tmp = path + kTmpSuffix;
    bool created = false;
    {
      NewFile f;
      err = runStep(step, [&] { return f.create(tmp, kPrefsMode); });
      // When even the open fails, the name may be someone else's: left alone.
      created = err == 0;
      if (created) {
        for (FileStep s : {FileStep::write, FileStep::flush, FileStep::close}) {
          step = s;
          err = runStep(s, [&] {
            return s == FileStep::write ? f.write(bytes) : s == FileStep::flush ? f.flush() : f.close();
          });
          if (err) break;
        }
      }
    }  // closed before it is renamed or removed (Windows holds open files)
    if (created && !err) {
      step = FileStep::rename;
      for (int attempt = 1;; ++attempt) {
        err = runStep(step, [&] { return replaceFile(tmp, path); });
        if (!err || attempt == kRenameTries) break;
        std::this_thread::sleep_for(kRenameRetryDelay);
      }
      if (!err) return true;
    }
    if (created) removeFile(tmp);
  } catch (...) {
  }
  if (why) {
    try {
      *why = std::string(fileStepName(step)) + " failed, error " + std::to_string(err);
    } catch (...) {
    }
  }
  return false;
}

}  // namespace dp
