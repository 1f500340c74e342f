#pragma once

// The few Unicode character properties that quoting and matching need.
namespace tolvar::text {

// True for letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t rune);

// The simple lower-case mapping of rune; the rune itself when it has none.
char32_t toLower(char32_t rune);

// True for Unicode white space (tab, line breaks, spaces of category Z, NEL).
bool isSpace(char32_t rune);

}  // namespace tolvar::text
