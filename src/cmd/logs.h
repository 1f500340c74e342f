#pragma once

#include "command.h"
#include "error.h"
#include "io.h"
#include "logs_options.h"
#include "run_selection.h"

namespace tolvar {

// The outside world of a real invocation.
LogsDeps realLogsDeps();

// The `logs` action: token, client, then exactly one mode. When a write to out
// failed, that failure is the error.
Status runLogs(const LogsOptions& options, const LogsDeps& deps, Writer& out, Writer& err);

// Adds `ci` and its `logs` under root, with the flags bound to options; the action
// and the live completion values reach the outside world through deps.
void registerCiCommands(cli::Command& root, LogsOptions& options, LogsDeps deps = realLogsDeps());

}  // namespace tolvar
