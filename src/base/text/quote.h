#pragma once

#include <string>
#include <string_view>
#include <vector>

// Go-style quoting, as error messages show user input: every byte visible and
// the text recoverable from what is printed.
namespace tolvar::text {

// The text in double quotes with escapes (\n, \", \xNN for invalid UTF-8,
// \uNNNN for non-printable characters): "%q".
std::string quote(std::string_view s);

// One character in single quotes, escaped as quote() does but with \' for the
// quote itself: '%q' of a rune. An invalid byte shows as '\xNN'.
std::string quoteChar(std::string_view character);

// True when s may stand between backquotes: no backquote, no control character
// other than the tab (C0, DEL, C1), and valid UTF-8.
bool canBackquote(std::string_view s);

// The words in square brackets, separated by blanks, each in backquotes where
// canBackquote allows and double-quoted otherwise: "%#q" of a word list.
std::string quoteWordList(const std::vector<std::string>& words);

}  // namespace tolvar::text
