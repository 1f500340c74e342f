#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "error.h"
#include "io.h"

// One run of a command line against a command tree.
namespace cli {

// Runs one command line (the words after the program's name) against the tree of
// root: attaches the parser's own commands, resolves the command, parses its
// flags, prints help or runs its action. Help, usage and reports go to out and
// err. A returned error is for the entry to print once more, bare, before it
// exits with status 1.
tolvar::Status execute(Command& root, const std::vector<std::string>& args, tolvar::Writer& out,
                       tolvar::Writer& err);

// Attaches `help` and `completion` to root as execute does, for tools that
// describe the whole tree without running a command line (man pages). The
// hidden `__complete` is left out: it exists only while it serves a request.
void attachParserCommands(Command& root);

}  // namespace cli
