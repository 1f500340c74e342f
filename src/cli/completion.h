#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "command.h"

namespace cli {

class Program;

// The `completion` command for root, with one child per shell that writes its
// script; the shells are described in the man page of `completion`.
std::unique_ptr<Command> newCompletionCommand(const Command& root);

// The hidden `__complete` command (alias `__completeNoDesc`) that the scripts
// run to learn what to offer for the word under the cursor, in program.
std::unique_ptr<Command> newCompleteCommand(Program& program);

// The shells that `completion` writes scripts for.
enum class Shell { Bash, Zsh, Fish, PowerShell };

// The completion script of a shell for the program named program; without
// descriptions it asks `__completeNoDesc` instead of `__complete`.
std::string completionScript(Shell shell, std::string_view program, bool descriptions);

}  // namespace cli
