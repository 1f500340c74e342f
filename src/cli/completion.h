#pragma once

#include <memory>

#include "cli/command.h"

namespace cli {

// The `completion` command, with one child per shell that writes its script.
std::unique_ptr<Command> newCompletionCommand(Command& root);

// The hidden `__complete` command (alias `__completeNoDesc`) that the scripts
// run to learn what to offer for the word under the cursor.
std::unique_ptr<Command> newCompleteCommand(Command& root);

}  // namespace cli
