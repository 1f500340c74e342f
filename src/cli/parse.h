#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "error.h"

// The pieces of command-line handling that execute() is made of, open to the
// completion command, which must see the command line exactly as execute does.
namespace cli {

// The command a command line selects and the words left for it (flags included).
struct Resolved {
  Command* command;
  std::vector<std::string> rest;
};

// Walks from root down the children named by the words. Flags met on the way
// that are not bool flags of the current command swallow the next word. Fails
// only at the root, when a word names no child: the unknown-command message,
// suggestions included ("unknown command \"cx\" for \"tolvar\"\n\nDid you...").
tolvar::Result<Resolved> resolve(Command& root, const std::vector<std::string>& words);

// Parses the words against cmd's flags, setting the bound variables, and returns
// the positional words. Stops at the first failing word with its message; flags
// before it stay set.
tolvar::Result<std::vector<std::string>> parseFlags(Command& cmd,
                                                    const std::vector<std::string>& words);

// Gives cmd its bool flag --help (-h), "help for <name>", unless it has one.
void attachHelpFlag(Command& cmd);

// True when cmd appears in command lists and suggestions: not hidden, not the
// root's help command, and runnable or with a listed child.
bool isListed(const Command& cmd);

// cmd's flags that help shows, in order of name (byte-wise).
std::vector<const Flag*> visibleFlagsByName(const Command& cmd);

// The help text of cmd: its description, an empty line, then its usage text.
std::string helpText(Command& cmd);

// The usage text of cmd, ending in one line break. Sorts cmd's children by name.
std::string usageText(Command& cmd);

// Names of cmd's listed children that resemble word, for "Did you mean this?".
std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& word);

}  // namespace cli
