#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Hides a secret (the API token) in text that a server or a library sends back,
// before anything shows it: a server may echo the token it was sent, in an error
// body or anywhere else it likes.
namespace tolvar::text {

// What stands where the secret was.
inline constexpr std::string_view kSecretMark = "<token>";

// A shorter secret is not looked for: such a word turns up in ordinary text, and
// masking it would garble that text while hiding next to nothing.
inline constexpr size_t kMinSecretBytes = 8;

class SecretMask {
 public:
  explicit SecretMask(std::string_view secret);

  // text with each occurrence of the secret replaced by kSecretMark. An occurrence
  // may be in other letter case (ASCII), and each of its characters may be written
  // as itself, JSON-escaped (\u003c, \", \\, \/, a surrogate pair) or in the visible
  // form of terminalSafe (^I, \xff). A start of the secret that runs into "…" is
  // masked too, as the secret was cut there; with cut, also one that runs into the
  // end of text, for a text cut from a longer one.
  std::string apply(std::string_view text, bool cut = false) const;

  // apply, in place; s is neither copied nor changed when it holds no occurrence.
  void applyTo(std::string& s, bool cut = false) const;

 private:
  // The next occurrence at or after from: [begin, end), or begin == npos.
  struct Hit {
    size_t begin;
    size_t end;
  };
  // Where the characters matched so far may end: the memory of one search.
  struct Ends {
    std::vector<size_t> now;
    std::vector<size_t> next;
  };
  Hit find(std::string_view text, size_t from, bool cut, Ends& ends) const;
  // Where an occurrence that begins at pos ends, or npos.
  size_t matchAt(std::string_view text, size_t pos, bool cut, Ends& ends) const;

  // Each character of the secret as the ways it may be written, in lower case.
  std::vector<std::vector<std::string>> units_;
  // The bytes, in either case, that an occurrence may begin with.
  std::array<bool, 256> starts_{};
};

}  // namespace tolvar::text
