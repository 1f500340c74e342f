#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "error.h"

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

// Classifies word with only the flags cmd has now: "--name" and "-x" without "="
// take the next word unless they name a bool flag of cmd, so an unknown flag and
// a help flag not yet attached both take it.
WordRole classifyWord(const Command& cmd, std::string_view word);

// The command a command line selects and the words left for it (flags included).
struct Resolved {
  Command* command;
  std::vector<std::string> rest;
};

// Walks from root down the children named by the words, reading them with
// classifyWord. Fails only at the root, when a word names no child: the
// unknown-command message, suggestions included ("unknown command \"cx\" for
// \"tolvar\"\n\nDid you...").
tolvar::Result<Resolved> resolve(Command& root, const std::vector<std::string>& words);

// Parses the words against cmd's flags, setting the bound variables, and returns
// the positional words. Stops at the first failing word with its message; flags
// before it stay set.
tolvar::Result<std::vector<std::string>> parseFlags(Command& cmd,
                                                    const std::vector<std::string>& words);

// Names of cmd's listed children that resemble word, for "Did you mean this?",
// in registration order.
std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& word);

}  // namespace cli
