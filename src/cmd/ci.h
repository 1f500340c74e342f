#pragma once

#include <memory>

#include "command.h"
#include "env.h"

namespace tolvar {

// `ci`, with `logs` under it.
std::unique_ptr<cli::Command> newCiCommand(const Env& env);

}  // namespace tolvar
