#pragma once
// A call's id as the page wrote it. The page may number its calls with any
// JSON number, and it settles a call by the number that comes back, so the
// answer has to carry the very same number: the id is kept as its JSON text,
// never pushed through a 64-bit integer (18446744073709551615 would come
// back as -1, 1.5 as 1, and that call would never settle).
// Portable and header-only; both hosts use it.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dp {

struct CallId {
  CallId() = default;
  // The text of a JSON number (the caller has checked it is one).
  explicit CallId(std::string numberText) : json(std::move(numberText)) {}
  // For ids the host makes up itself.
  CallId(std::int64_t n) : json(std::to_string(n)) {}  // NOLINT: implicit on purpose
  bool operator==(const CallId&) const = default;

  std::string json = "0";  // a JSON number, written back as it is
};

namespace detail {

// Reads one JSON text and keeps the number text of its top-level "id".
class CallIdReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<CallId> id;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
  // The lexer hands over the number's own text: 1.5, 1e3 and integers too
  // long for 64 bits come back exactly as written.
  bool number_float(number_float_t, const string_t& text) override { return number(text); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    value();
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    idNext_ = depth_ == 1 && k == "id";
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    value();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed = true;
    return false;
  }
  bool failed = false;

 private:
  bool value() {
    // A later "id" that is not a number wins over an earlier one, as it does
    // when the whole object is read.
    if (idNext_) id.reset();
    idNext_ = false;
    return true;
  }
  bool number(std::string text) {
    if (idNext_) id = CallId{std::move(text)};
    idNext_ = false;
    return true;
  }
  int depth_ = 0;
  bool idNext_ = false;
};

}  // namespace detail

// The top-level "id" of a JSON object text when it is a number; nothing when
// the text is not valid JSON or the id is missing or of another type.
inline std::optional<CallId> readCallId(std::string_view text) {
  detail::CallIdReader r;
  const bool ok = nlohmann::json::sax_parse(text, &r, nlohmann::json::input_format_t::json, true);
  if (!ok || r.failed) return std::nullopt;
  return r.id;
}

}  // namespace dp
