#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "command.h"

namespace cli {

// The `completion` command, with one child per shell that writes its script.
std::unique_ptr<Command> newCompletionCommand(Command& root);

// The hidden `__complete` command (alias `__completeNoDesc`) that the scripts
// run to learn what to offer for the word under the cursor.
std::unique_ptr<Command> newCompleteCommand(Command& root);

// The shells that `completion` writes scripts for.
enum class Shell { Bash, Zsh, Fish, PowerShell };

// The completion script of a shell for the program named program; without
// descriptions it asks `__completeNoDesc` instead of `__complete`.
std::string completionScript(Shell shell, std::string_view program, bool descriptions);

}  // namespace cli
