#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from a server made safe to print: nothing in it can move the cursor, set a
// colour, retitle a window, write the clipboard, start a new line or turn the
// order of the text around.
//
// The visible forms, as the GitHub CLI shows API text:
//   C0 controls (tab and line breaks included) and DEL   caret notation: ^[ ^I ^J ^?
//   C1 controls U+0080..U+009F                          \u0080 .. \u009f
//   bidirectional embeddings, overrides and isolates
//     (U+202A..U+202E, U+2066..U+2069)                  \u202a .. \u2069
//   a byte that is not part of valid UTF-8              \xNN (lower-case hex)
// Everything else (letters, marks, emoji, CJK, other format characters) stays
// as it is, so text without any of these comes back byte for byte. The output
// holds none of them either: escaping it again changes nothing.
namespace tolvar::text {

// s with every control, bidirectional control and invalid byte in its visible form.
std::string terminalSafe(std::string_view s);

// terminalSafe(s), but for the line breaks and tabs of a text made of lines, such
// as an error page: a line feed, a carriage return right before one, and a tab
// stay as they are. A lone carriage return, which could overwrite what stands
// before it on the line, still shows as ^M.
std::string terminalSafeLines(std::string_view s);

// terminalSafe(s); when that is longer than maxBytes, its longest start of whole
// characters and whole visible forms within maxBytes - 1 bytes, followed by "…".
// maxBytes must be at least 1.
std::string terminalSafeCut(std::string_view s, size_t maxBytes);

}  // namespace tolvar::text
