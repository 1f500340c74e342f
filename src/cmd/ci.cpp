/*
 * Builds the `ci` group, which gets no action here, and hands env to `logs`.
 */
#include "ci.h"

#include "logs.h"

namespace tolvar {

std::unique_ptr<cli::Command> newCiCommand(const Env& env) {
  auto ci = std::make_unique<cli::Command>("ci", "Interact with Forgejo Actions CI");
  ci->addCommand(newLogsCommand(env));
  return ci;
}

}  // namespace tolvar
