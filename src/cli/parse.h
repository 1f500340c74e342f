#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "error.h"
#include "program.h"

// Reading a command line: which command its words select, and its flags. Open to
// the completion command, which must see the line exactly as execute does.
namespace cli {

// What one word is while the words are searched for subcommand names.
enum class WordKind {
  EndOfFlags,  // "--": no names after it
  TakesNext,   // a flag that takes the word after it for its value
  Alone,       // a flag or other word beginning with "-" that stands alone; the empty word
  Name,        // may name a subcommand
};

// The kind of a word, and for TakesNext the flag it names (null when the command
// has no such flag).
struct WordRole {
  WordKind kind;
  const Flag* flag = nullptr;
};

// Classifies word with the given flags: "--name" and "-x" without "=" take the
// next word unless they name a bool flag among them, so an unknown flag, and -h
// where the help flag is not among them, both take it.
WordRole classifyWord(const FlagList& flags, std::string_view word);

// The flag with this long name, or with this one-character shorthand.
const Flag* findFlag(const FlagList& flags, std::string_view name);
const Flag* findShorthand(const FlagList& flags, std::string_view shorthand);

// Walks from the root of program down the children named by the words, reading
// them with classifyWord over each command's own flags only (no help flag).
// Returns the command reached, the name that reached it and the words left for
// it (flags included). Fails only at the root, when a word names no child: the
// unknown-command message, suggestions included ("unknown command \"cx\" for
// \"tolvar\"\n\nDid you...").
tolvar::Result<Invocation> resolve(const Program& program, const std::vector<std::string>& words);

// Parses the words against the flags, setting the bound variables, and returns
// the positional words. Stops at the first failing word with its message; flags
// before it stay set.
tolvar::Result<std::vector<std::string>> parseFlags(const FlagList& flags,
                                                    const std::vector<std::string>& words);

// Names of cmd's listed children that resemble word, for "Did you mean this?",
// in registration order.
std::vector<std::string> suggestionsFor(const Program& program, const Command& cmd,
                                        const std::string& word);

}  // namespace cli
