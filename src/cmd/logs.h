#pragma once

#include <functional>
#include <memory>

#include "command.h"
#include "env.h"
#include "error.h"
#include "logs_options.h"

namespace tolvar {

// What `logs` does with the options the parser filled in.
using LogsRun = std::function<Status(const LogsOptions& options, const cli::Streams& io)>;

// The `logs` command. It owns its options, shared by its action and its completers,
// and reaches the outside world through env, which must outlive it. The action is
// run, when given (tests see the parsed options through it), else runLogs over env.
std::unique_ptr<cli::Command> newLogsCommand(const Env& env, LogsRun run = nullptr);

// The `logs` action: token, client, then exactly one mode. When a write to io.out
// failed, that failure is the error.
Status runLogs(const LogsOptions& options, const Env& env, const cli::Streams& io);

}  // namespace tolvar
