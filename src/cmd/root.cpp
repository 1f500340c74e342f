/*
 * Builds the top of the command tree, with the ci command as its one child.
 */
#include "root.h"

#include "ci.h"

namespace tolvar {

std::unique_ptr<cli::Command> newRootCommand(const Env& env) {
  auto root = std::make_unique<cli::Command>("tolvar", "MIRQ tolvar monorepo toolkit");
  root->addCommand(newCiCommand(env));
  return root;
}

}  // namespace tolvar
