#pragma once

#include <memory>

#include "command.h"
#include "env.h"

namespace tolvar {

// The root command `tolvar` with the tool's commands under it, reaching the outside
// world through env, which must outlive it. The entry runs command lines against it;
// the man page generator describes it.
std::unique_ptr<cli::Command> newRootCommand(const Env& env);

}  // namespace tolvar
