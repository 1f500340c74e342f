#pragma once

// The JSON of the forge's answers, read with Boost.JSON's event parser: the first
// value of a body only, and of it only what a shape names, so that values nobody
// reads are never built and a long list is never held twice.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace tolvar {

struct JsonMember;

// A value as the reader keeps it: the kind, and for a scalar its value.
struct JsonValue {
  enum class Kind { Null, Boolean, Integer, Unsigned, Double, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;  // a whole number above int64_t's range
  double number = 0;
  // A string; for a number beyond a double's range, the number as written.
  std::string text;
  std::vector<JsonValue> elements;
  // The keys a shape reads, once each: a repeated key keeps its last value.
  std::vector<JsonMember> members;

  bool isNumber() const {
    return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Double;
  }
};

struct JsonMember {
  std::string_view key;  // the shape's own name of the key
  JsonValue value;
};

// The body is read in place, event by event, and only what the decoders look at is
// kept: the keys they read (values of other keys are passed over whatever they
// hold), and the kind alone of a container where a scalar belongs. The records of
// a list are decoded one by one as their objects end, so a long list never exists
// twice in memory.

// The part of an answer the decoders read.
struct Shape {
  // An object: the keys read, each with the shape of its value.
  std::vector<std::pair<std::string_view, const Shape*>> keys;
  // An array: the shape of its elements.
  const Shape* element = nullptr;
  // An array whose elements are handed over one by one instead of kept.
  bool streamed = false;

  // The key as the shape names it, and the shape of its value; nothing when unread.
  const std::pair<std::string_view, const Shape*>* find(std::string_view key) const {
    for (const auto& entry : keys) {
      if (entry.first == key)
        return &entry;
    }
    return nullptr;
  }
};

// A value read for its kind or scalar value only.
extern const Shape kScalar;

// Reads the first JSON value of body in place into doc; whatever follows it is not
// examined. Elements of a streamed array go to onElement as each one ends;
// onListStart is called whenever a value begins where a streamed array belongs, as
// a repeated key replaces it. Values nest up to 2^20 levels deep in all. The error
// is the library's, as "JSON: <message>".
Status readAnswer(const std::string& body, const Shape& shape,
                  const std::function<void()>& onListStart,
                  const std::function<void(JsonValue&& element, size_t index)>& onElement,
                  JsonValue& doc);

// The kind of a value as messages name it: "string", "number", "object", ...
const char* kindOf(const JsonValue& v);

// "JSON: <where>: want <want>, got <kind>", and the number when it is one.
Error wrongKind(const std::string& where, const char* want, const JsonValue& got);

// The field key of obj, or nullptr when it is missing or null.
JsonValue* field(JsonValue& obj, std::string_view key);

// Strict readers of obj's field key: a value of the wrong kind fails (named
// <where>.<key>), a missing or null one leaves out as it is.
Status readInt(JsonValue& obj, const char* key, int64_t& out, const std::string& where);
// The text is moved out of obj; a string longer than maxBytes is cut between
// characters.
Status readString(JsonValue& obj, const char* key, std::string& out, const std::string& where,
                  size_t maxBytes);

// The body with its strings mended as Go's decoder reads them: each byte that is
// not part of valid UTF-8 becomes U+FFFD, and so does a \u escape of a surrogate
// that is not the first half of a pair followed by its second half. Nothing when
// there is nothing to mend. Bytes outside strings are left for the reader to judge.
std::optional<std::string> mendedStrings(std::string_view body);

}  // namespace tolvar
