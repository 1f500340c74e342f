#include "root.h"

#include "logs.h"

namespace tolvar {

std::unique_ptr<cli::Command> newRootCommand(LogsOptions& options) {
  auto root = std::make_unique<cli::Command>("tolvar", "MIRQ tolvar monorepo toolkit");
  registerCiCommands(*root, options);
  return root;
}

}  // namespace tolvar
