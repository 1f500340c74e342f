#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "command.h"
#include "env.h"
#include "logs_options.h"

namespace tolvar {

// How long live completion values may take in all; a shell waits for them.
inline constexpr int64_t kLiveValuesBudgetMs = 2000;

// The largest answer body a completion query accepts. Its answers are one page
// of 50 records: a few MiB at most, pull requests with long bodies included.
inline constexpr size_t kLiveValuesMaxBodyBytes = size_t{8} << 20;

// Live values of one flag, read with the flags of the line being completed.
using LiveValues = std::vector<cli::Candidate> (*)(const LogsOptions& options, const Env& env);

// Every list below is empty without a token or on a failure. When the budget ends
// first, it holds what was found by then: the tasks of the pages read, the runs of
// a pull request's branch.

// The runs that the logs action would list for --pr or --branch, and without them
// the latest runs of every branch, newest first: the index, described
// "title [status]".
std::vector<cli::Candidate> runCandidates(const LogsOptions& options, const Env& env);

// The tasks of the flags' --run: the task ID, described "name [status]". Empty
// without --run.
std::vector<cli::Candidate> taskCandidates(const LogsOptions& options, const Env& env);

// The open pull requests, most recently updated first: the number, described
// "title [head branch]".
std::vector<cli::Candidate> prCandidates(const LogsOptions& options, const Env& env);

// The branches of the latest push-event runs, each once, newest run first: the
// branch, described by its newest run "#index status title" (the title cut as the
// run table cuts it).
std::vector<cli::Candidate> branchCandidates(const LogsOptions& options, const Env& env);

}  // namespace tolvar
