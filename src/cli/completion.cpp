// Placeholder until shell completion lands.
#include "cli/completion.h"

namespace cli {

std::unique_ptr<Command> newCompletionCommand(Command&) {
  return std::make_unique<Command>("completion",
                                   "Generate the autocompletion script for the specified shell");
}
std::unique_ptr<Command> newCompleteCommand(Command&) {
  auto cmd = std::make_unique<Command>("__complete [command-line]", "");
  cmd->hidden = true;
  cmd->aliases = {"__completeNoDesc"};
  return cmd;
}

}  // namespace cli
