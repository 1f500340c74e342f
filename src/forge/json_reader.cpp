// Reading answers in place over the library's event parser, and the checks of the
// values it leaves.
#include "json_reader.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>

// Boost.JSON used header-only: its sources are compiled here, once.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>

#include "text/utf8.h"

namespace tolvar {
namespace {

namespace bj = boost::json;
using Kind = JsonValue::Kind;

// A text as a record keeps it: at most max bytes, cut between characters.
std::string cutField(std::string s, size_t max) {
  if (s.size() <= max)
    return s;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0u) == 0x80u)
    --end;
  s.resize(end);
  return s;
}

// Longest piece of a number as written that an error message quotes.
constexpr size_t kMaxQuoted = 40;

// The parser descends one call per level. On the caller's stack it goes as deep
// as any stack holds; a deeper body, met only inside values nobody reads, is read
// again on a stack of its own, as deep as kMaxDepth or as that stack holds.
constexpr size_t kDepthOnCallersStack = 1000;
constexpr size_t kMaxDepth = size_t{1} << 20;
constexpr size_t kDeepStackBytes = size_t{512} << 20;  // reserved, used only as deep as needed
constexpr size_t kStackMargin = size_t{1} << 20;       // for what runs above the deepest level

// Builds the part of the first JSON value that a shape reads, from the parser's
// events. Elements of a streamed array go to onElement as each one ends;
// onListStart is called whenever a value begins where a streamed array belongs, as
// a repeated key replaces it.
class AnswerReader {
 public:
  AnswerReader(const Shape& root, const std::function<void()>& onListStart,
               const std::function<void(JsonValue&& element, size_t index)>& onElement,
               size_t stackBytes)
      : root_(root),
        onListStart_(onListStart),
        onElement_(onElement),
        stackBase_(stackAddress()),
        stackBytes_(stackBytes) {}

  JsonValue doc;

  // NOLINTBEGIN(readability-identifier-naming): the names the parser calls.
  static constexpr size_t max_object_size = std::numeric_limits<size_t>::max();
  static constexpr size_t max_array_size = std::numeric_limits<size_t>::max();
  static constexpr size_t max_key_size = std::numeric_limits<size_t>::max();
  static constexpr size_t max_string_size = std::numeric_limits<size_t>::max();

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code& ec) { return roomFor(ec) && open(Kind::Object); }
  bool on_object_end(size_t, bj::error_code&) { return close(); }
  bool on_array_begin(bj::error_code& ec) { return roomFor(ec) && open(Kind::Array); }
  bool on_array_end(size_t, bj::error_code&) { return close(); }

  // A key or string in pieces (escapes, say) comes as parts before its last piece.
  bool on_key_part(std::string_view part, size_t, bj::error_code&) {
    if (skipping_ == 0)
      pending_.append(part);
    return true;
  }
  bool on_key(std::string_view last, size_t, bj::error_code&) {
    if (skipping_ > 0)
      return true;
    if (pending_.empty()) {
      key(last);
    } else {
      pending_.append(last);
      key(pending_);
      pending_.clear();
    }
    return true;
  }
  bool on_string_part(std::string_view part, size_t, bj::error_code&) {
    if (kept())
      pending_.append(part);
    return true;
  }
  bool on_string(std::string_view last, size_t, bj::error_code&) {
    if (!kept())
      return true;
    JsonValue& v = begin(Kind::String);
    if (pending_.empty()) {
      v.text.assign(last);
    } else {
      pending_.append(last);
      v.text.swap(pending_);
      pending_.clear();
    }
    return ended();
  }

  bool on_number_part(std::string_view, bj::error_code&) { return true; }
  bool on_int64(int64_t n, std::string_view, bj::error_code&) {
    if (!kept())
      return true;
    begin(Kind::Integer).integer = n;
    return ended();
  }
  bool on_uint64(uint64_t n, std::string_view, bj::error_code&) {
    if (!kept())
      return true;
    begin(Kind::Unsigned).unsignedInteger = n;
    return ended();
  }
  bool on_double(double n, std::string_view written, bj::error_code&) {
    if (!kept())
      return true;
    JsonValue& v = begin(Kind::Double);
    v.number = n;
    if (!std::isfinite(n))
      v.text.assign(written.substr(0, kMaxQuoted + 1));
    return ended();
  }
  bool on_bool(bool b, bj::error_code&) {
    if (!kept())
      return true;
    begin(Kind::Boolean).boolean = b;
    return ended();
  }
  bool on_null(bj::error_code&) {
    if (!kept())
      return true;
    begin(Kind::Null);
    return ended();
  }
  bool on_comment_part(std::string_view, bj::error_code&) { return true; }
  bool on_comment(std::string_view, bj::error_code&) { return true; }
  // NOLINTEND(readability-identifier-naming)

 private:
  static uintptr_t stackAddress() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  }

  // Whether the stack holds one more level: the parser's own limit counts levels,
  // this one the bytes they take, whatever the build makes of each.
  bool roomFor(bj::error_code& ec) const {
    if (stackBytes_ == 0)
      return true;
    const uintptr_t here = stackAddress();
    const uintptr_t used = here < stackBase_ ? stackBase_ - here : here - stackBase_;
    if (used + kStackMargin <= stackBytes_)
      return true;
    ec = bj::error::too_deep;
    return false;
  }

  // An open container that is kept.
  struct Frame {
    JsonValue* value = nullptr;
    const Shape* shape = nullptr;
    const Shape* slot = nullptr;  // an object's current key: the shape of its value
    JsonValue* target = nullptr;  // an object's current key: where its value goes
    size_t index = 0;             // a streamed array: the next element's index
    JsonValue element;            // a streamed array: the element being read
  };

  // The shape of the value about to begin; none when it is passed over.
  const Shape* slot() const {
    if (frames_.empty())
      return started_ ? nullptr : &root_;
    const Frame& top = frames_.back();
    return top.value->kind == Kind::Object ? top.slot : top.shape->element;
  }

  // Whether the value about to begin is kept.
  bool kept() const { return skipping_ == 0 && slot() != nullptr; }

  void key(std::string_view name) {
    Frame& top = frames_.back();
    const auto* entry = top.shape->find(name);
    top.slot = entry != nullptr ? entry->second : nullptr;
    top.target = nullptr;
    if (entry == nullptr)
      return;
    // Members hold the shape's own names, so the same key is the same pointer.
    std::vector<JsonMember>& members = top.value->members;
    for (JsonMember& m : members) {
      if (m.key.data() == entry->first.data())
        top.target = &m.value;
    }
    if (top.target == nullptr)
      top.target = &members.emplace_back(JsonMember{entry->first, {}}).value;
  }

  // The value about to begin, emptied for a new one of kind (its storage is reused);
  // ended() follows once it is filled in.
  JsonValue& begin(Kind kind) {
    JsonValue& v = *place(slot());
    v.kind = kind;
    v.text.clear();
    v.elements.clear();
    v.members.clear();
    return v;
  }

  // Where the value about to begin goes.
  JsonValue* place(const Shape* shape) {
    if (shape->streamed)
      onListStart_();
    if (frames_.empty()) {
      started_ = true;
      return &doc;
    }
    Frame& top = frames_.back();
    if (top.value->kind == Kind::Object)
      return top.target;
    if (top.shape->streamed)
      return &top.element;
    return &top.value->elements.emplace_back();
  }

  // A value has ended: a streamed array's element is handed over.
  bool ended() {
    if (frames_.empty())
      return true;
    Frame& top = frames_.back();
    if (top.value->kind == Kind::Array && top.shape->streamed)
      onElement_(std::move(top.element), top.index++);
    return true;
  }

  bool open(Kind kind) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    const Shape* shape = slot();
    if (shape == nullptr) {
      skipping_ = 1;
      return true;
    }
    JsonValue* value = &begin(kind);
    const bool read = kind == Kind::Object ? !shape->keys.empty() : shape->element != nullptr;
    if (read && kind == Kind::Object)
      value->members.reserve(shape->keys.size());
    if (!read) {
      // Only its kind is kept; it ends when the skipping does.
      skipping_ = 1;
      placeholder_ = true;
      return true;
    }
    Frame& frame = frames_.emplace_back();
    frame.value = value;
    frame.shape = shape;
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
  const std::function<void()>& onListStart_;
  const std::function<void(JsonValue&&, size_t)>& onElement_;
  // A deque, since a frame's value may live in the element of the frame below it.
  std::deque<Frame> frames_;
  bool started_ = false;
  size_t skipping_ = 0;       // containers open inside a value passed over
  bool placeholder_ = false;  // the value passed over is kept for its kind
  std::string pending_;       // the parts so far of a key or a kept string
  uintptr_t stackBase_;
  size_t stackBytes_;  // the stack the parse may take; 0: unchecked
};

// One reading of body, to at most maxDepth levels and stackBytes of stack (0: as
// much as maxDepth takes).
bj::error_code parse(const std::string& body, size_t maxDepth, size_t stackBytes,
                     const Shape& shape, const std::function<void()>& onListStart,
                     const std::function<void(JsonValue&&, size_t)>& onElement, JsonValue& doc) {
  bj::parse_options options;
  options.max_depth = maxDepth;
  bj::basic_parser<AnswerReader> parser(options, shape, onListStart, onElement, stackBytes);
  bj::error_code ec;
  parser.write_some(false, body.data(), body.size(), ec);
  if (!ec)
    doc = std::move(parser.handler().doc);
  return ec;
}

// Runs job on a thread of its own whose stack holds stackBytes; false when no such
// thread can be made.
bool runOnStack(size_t stackBytes, std::function<void()> job) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0)
    return false;
  pthread_t thread;
  const bool started = ::pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                       ::pthread_create(
                           &thread, &attr,
                           [](void* arg) -> void* {
                             (*static_cast<std::function<void()>*>(arg))();
                             return nullptr;
                           },
                           &job) == 0;
  ::pthread_attr_destroy(&attr);
  if (started)
    ::pthread_join(thread, nullptr);
  return started;
}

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

// A finite double as the messages write it: the shortest digits that read back
// as it, in fixed notation from 1e-4 up to 1e15 ("100.0", "0.001", "1.5"), else
// as "1.2e+16", "-9.223372036854776e+18".
std::string doubleText(double v) {
  std::string out = std::signbit(v) ? "-" : "";
  v = std::fabs(v);
  if (v == 0)
    return out + "0.0";
  char buf[32];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    if (std::strtod(buf, nullptr) == v)
      break;
  }
  // buf holds d[.ddd]e±XX: the digits, and the power of ten of the first one.
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9')
      digits += *p;
  }
  const int k = static_cast<int>(digits.size());
  const int n = std::atoi(p + 1) + 1;  // where the decimal point goes among the digits
  if (k <= n && n <= 15)
    return out + digits + std::string(static_cast<size_t>(n - k), '0') + ".0";
  if (0 < n && n <= 15)
    return out + digits.substr(0, static_cast<size_t>(n)) + "." +
           digits.substr(static_cast<size_t>(n));
  if (-4 < n && n <= 0)
    return out + "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  out += digits.substr(0, 1);
  if (k > 1)
    out += "." + digits.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%+03d", n - 1);
  return out + exponent;
}

// A number as the messages write it; one beyond a double's range as it was
// written, its start only when long.
std::string numberText(const JsonValue& v) {
  switch (v.kind) {
    case Kind::Integer:
      return std::to_string(v.integer);
    case Kind::Unsigned:
      return std::to_string(v.unsignedInteger);
    default:
      if (std::isfinite(v.number))
        return doubleText(v.number);
      if (v.text.size() > kMaxQuoted)
        return v.text.substr(0, kMaxQuoted) + "\u2026";
      return v.text;
  }
}

}  // namespace

const Shape kScalar{};

const char* kindOf(const JsonValue& v) {
  switch (v.kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return "boolean";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
    default:
      return "number";
  }
}

Error wrongKind(const std::string& where, const char* want, const JsonValue& got) {
  std::string text = "JSON: " + where + ": want " + want + ", got " + kindOf(got);
  if (got.isNumber())
    text += ' ' + numberText(got);
  return Error{std::move(text)};
}

JsonValue* field(JsonValue& obj, std::string_view key) {
  for (JsonMember& m : obj.members) {
    if (m.key == key)
      return m.value.kind == Kind::Null ? nullptr : &m.value;
  }
  return nullptr;
}

Status readInt(JsonValue& obj, const char* key, int64_t& out, const std::string& where) {
  const JsonValue* v = field(obj, key);
  if (v == nullptr)
    return std::nullopt;
  if (v->kind == Kind::Integer) {
    out = v->integer;
    return std::nullopt;
  }
  if (v->kind == Kind::Unsigned &&
      v->unsignedInteger <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(v->unsignedInteger);
    return std::nullopt;
  }
  return wrongKind(where + "." + key, "a signed 64-bit integer", *v);
}

Status readString(JsonValue& obj, const char* key, std::string& out, const std::string& where,
                  size_t maxBytes) {
  JsonValue* v = field(obj, key);
  if (v == nullptr)
    return std::nullopt;
  if (v->kind != Kind::String)
    return wrongKind(where + "." + key, "a string", *v);
  out = cutField(std::move(v->text), maxBytes);
  return std::nullopt;
}

Status readAnswer(const std::string& body, const Shape& shape,
                  const std::function<void()>& onListStart,
                  const std::function<void(JsonValue&& element, size_t index)>& onElement,
                  JsonValue& doc) {
  bj::error_code ec = parse(body, kDepthOnCallersStack, 0, shape, onListStart, onElement, doc);
  if (ec == bj::error::too_deep) {
    if (!runOnStack(kDeepStackBytes, [&] {
          ec = parse(body, kMaxDepth, kDeepStackBytes, shape, onListStart, onElement, doc);
        }))
      return Error{"JSON: " + ec.message()};
  }
  if (ec)
    return Error{"JSON: " + ec.message()};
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
