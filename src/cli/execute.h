#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "error.h"
#include "io.h"

// One run of a command line against a command tree.
namespace cli {

// Runs one command line (the words after the program's name) against the tree of
// root, which it only reads: resolves the command with the parser's own commands
// beside the tree (program.h), parses its flags, prints help or runs its action.
// Help, usage and reports go to out and err. A returned error is for the entry
// to print once more, bare, before it exits with status 1.
tolvar::Failure execute(const Command& root, const std::vector<std::string>& args,
                        tolvar::Writer& out, tolvar::Writer& err);

}  // namespace cli
