// Reading answers in place over the library's event interface, and the checks of
// the values it leaves.
#include "json_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

#include "text/terminal.h"
#include "text/utf8.h"

namespace tolvar {
namespace {

// A text as a record keeps it: at most max bytes, cut between characters.
std::string cutField(const std::string& s, size_t max) {
  if (s.size() <= max)
    return s;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0u) == 0x80u)
    --end;
  return s.substr(0, end);
}

// Longest piece of the body that an error message quotes.
constexpr size_t kMaxQuoted = 40;

// The library's message without its "[Json.exception.parse_error.101] " tag, with
// a long quoted token (10 MB of digits, say) cut, and the server's bytes it quotes
// made safe to print.
std::string parseErrorText(const std::string& what, const std::string& token) {
  std::string text = what;
  if (!text.empty() && text.front() == '[') {
    const size_t end = text.find("] ");
    if (end != std::string::npos)
      text.erase(0, end + 2);
  }
  if (token.size() > kMaxQuoted) {
    const size_t at = text.find(token);
    if (at != std::string::npos)
      text.replace(at, token.size(), cutField(token, kMaxQuoted) + "\u2026");
  }
  return "JSON: " + text::terminalSafe(text);
}

// Builds the part of the first JSON value that a shape reads. Elements of a
// streamed array go to onElement as each one ends; onListStart is called whenever
// a value begins where a streamed array belongs, as a repeated key replaces it.
class AnswerReader : public nlohmann::json_sax<Json> {
 public:
  AnswerReader(const Shape& root, std::function<void()> onListStart,
               std::function<void(Json&& element, size_t index)> onElement)
      : root_(root), onListStart_(std::move(onListStart)), onElement_(std::move(onElement)) {}

  Json doc;
  Status error;

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool string(string_t& v) override {
    if (skipping_ > 0 || slot() == nullptr)
      return true;
    return scalar(Json(std::move(v)));
  }
  bool binary(binary_t&) override { return scalar(Json()); }

  bool start_object(std::size_t) override { return open(Json::value_t::object); }
  bool start_array(std::size_t) override { return open(Json::value_t::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skipping_ > 0)
      return true;
    Frame& top = frames_.back();
    top.slot = top.shape->find(name);
    top.target = top.slot != nullptr ? &(*top.value)[name] : nullptr;
    return true;
  }

  bool parse_error(std::size_t, const std::string& token,
                   const nlohmann::detail::exception& ex) override {
    error = Error{parseErrorText(ex.what(), token)};
    return false;
  }

 private:
  // An open container that is kept.
  struct Frame {
    Json* value;
    const Shape* shape;
    const Shape* slot = nullptr;  // an object's current key: the shape of its value
    Json* target = nullptr;       // an object's current key: where its value goes
    size_t index = 0;             // a streamed array: the next element's index
    Json element = nullptr;       // a streamed array: the element being read
  };

  // The shape of the value about to begin; none when it is passed over.
  const Shape* slot() const {
    if (frames_.empty())
      return started_ ? nullptr : &root_;
    const Frame& top = frames_.back();
    return top.value->is_object() ? top.slot : top.shape->element;
  }

  // Where the value about to begin goes.
  Json* place(const Shape* shape) {
    if (shape->streamed)
      onListStart_();
    if (frames_.empty()) {
      started_ = true;
      return &doc;
    }
    Frame& top = frames_.back();
    if (top.value->is_object())
      return top.target;
    if (top.shape->streamed) {
      top.element = Json();
      return &top.element;
    }
    top.value->push_back(Json());
    return &top.value->back();
  }

  // A value has ended: a streamed array's element is handed over.
  void ended() {
    if (frames_.empty())
      return;
    Frame& top = frames_.back();
    if (top.value->is_array() && top.shape->streamed)
      onElement_(std::move(top.element), top.index++);
  }

  bool scalar(Json v) {
    if (skipping_ > 0)
      return true;
    const Shape* shape = slot();
    if (shape == nullptr)
      return true;
    *place(shape) = std::move(v);
    ended();
    return true;
  }

  bool open(Json::value_t kind) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    const Shape* shape = slot();
    if (shape == nullptr) {
      skipping_ = 1;
      return true;
    }
    Json* value = place(shape);
    *value = Json(kind);
    const bool read =
        kind == Json::value_t::object ? !shape->keys.empty() : shape->element != nullptr;
    if (!read) {
      // Only its kind is kept; it ends when the skipping does.
      skipping_ = 1;
      placeholder_ = true;
      return true;
    }
    frames_.push_back(Frame{value, shape});
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      if (--skipping_ == 0 && placeholder_) {
        placeholder_ = false;
        ended();
      }
      return true;
    }
    frames_.pop_back();
    ended();
    return true;
  }

  const Shape& root_;
  std::function<void()> onListStart_;
  std::function<void(Json&&, size_t)> onElement_;
  // A deque, since a frame's value may live in the element of the frame below it.
  std::deque<Frame> frames_;
  bool started_ = false;
  size_t skipping_ = 0;       // containers open inside a value passed over
  bool placeholder_ = false;  // the value passed over is kept for its kind
};

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a \uXXXX escape at the start of s, or -1 when there is none.
long escapedUnit(std::string_view s) {
  if (s.size() < 6 || s[0] != '\\' || s[1] != 'u')
    return -1;
  long unit = 0;
  for (size_t i = 2; i < 6; ++i) {
    if (!isHex(s[i]))
      return -1;
    unit = unit * 16 + (s[i] <= '9' ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10);
  }
  return unit;
}

}  // namespace

const Shape kScalar{};

const char* kindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::binary:
      return "binary";
    case Json::value_t::discarded:
      return "nothing";
    default:
      return "number";
  }
}

Error wrongKind(const std::string& where, const char* want, const Json& got) {
  std::string text = "JSON: " + where + ": want " + want + ", got " + kindOf(got);
  if (got.is_number())
    text += ' ' + got.dump();
  return Error{std::move(text)};
}

// The field key of obj, or nullptr when it is missing or null.
const Json* field(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return (it == obj.end() || it->is_null()) ? nullptr : &*it;
}

Status readInt(const Json& obj, const char* key, int64_t& out, const std::string& where) {
  const Json* v = field(obj, key);
  if (v == nullptr)
    return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto n = v->get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(n);
      return std::nullopt;
    }
  } else if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return std::nullopt;
  }
  return wrongKind(where + "." + key, "a signed 64-bit integer", *v);
}

Status readString(const Json& obj, const char* key, std::string& out, const std::string& where,
                  size_t maxBytes) {
  const Json* v = field(obj, key);
  if (v == nullptr)
    return std::nullopt;
  if (!v->is_string())
    return wrongKind(where + "." + key, "a string", *v);
  out = cutField(v->get_ref<const std::string&>(), maxBytes);
  return std::nullopt;
}

Status readAnswer(const std::string& body, const Shape& shape,
                  const std::function<void()>& onListStart,
                  const std::function<void(Json&& element, size_t index)>& onElement, Json& doc) {
  AnswerReader reader(shape, onListStart, onElement);
  Json::sax_parse(body.begin(), body.end(), &reader, Json::input_format_t::json, false);
  if (reader.error)
    return reader.error;
  doc = std::move(reader.doc);
  return std::nullopt;
}

std::optional<std::string> mendedStrings(std::string_view body) {
  std::string out;
  bool mended = false;
  bool inString = false;
  size_t i = 0;
  auto copy = [&](size_t n) {
    out.append(body.substr(i, n));
    i += n;
  };
  out.reserve(body.size());
  while (i < body.size()) {
    const char c = body[i];
    if (!inString || c == '"') {
      inString = inString ? false : c == '"';
      copy(1);
    } else if (c == '\\') {
      const long unit = escapedUnit(body.substr(i));
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const long next = escapedUnit(body.substr(i + 6));
        if (next >= 0xDC00 && next <= 0xDFFF) {
          copy(12);
        } else {
          out += "\\ufffd";
          i += 6;
          mended = true;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out += "\\ufffd";
        i += 6;
        mended = true;
      } else {
        copy(std::min<size_t>(2, body.size() - i));
      }
    } else if (static_cast<unsigned char>(c) < 0x80) {
      copy(1);
    } else if (const text::Decoded d = text::decodeRune(body.substr(i));
               d.rune != text::kInvalidRune) {
      copy(d.size);
    } else {
      out += "\uFFFD";
      ++i;
      mended = true;
    }
  }
  if (!mended)
    return std::nullopt;
  return out;
}

}  // namespace tolvar
