#pragma once

#include <memory>

#include "command.h"

namespace tolvar {

struct LogsOptions;

// The root command `tolvar` with the tool's commands registered under it, their
// flags bound to options, which must outlive it. The entry runs command lines
// against it; the man page generator describes it.
std::unique_ptr<cli::Command> newRootCommand(LogsOptions& options);

}  // namespace tolvar
