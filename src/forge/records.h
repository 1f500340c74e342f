#pragma once

// The records of the forge's answers, and their decoding from an answer's body.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace tolvar {

// One Actions run as the API lists it.
struct WorkflowRun {
  int64_t id = 0;
  int64_t indexInRepo = 0;
  std::string prettyRef;
  std::string title;
  std::string status;
  std::string event;
  std::string htmlUrl;
};

// One Actions task (job) as the API lists it.
struct Task {
  int64_t id = 0;
  std::string name;
  int64_t runNumber = 0;
  std::string headBranch;
  std::string status;
  std::string displayTitle;
};

// The answer of both listings: their records under "workflow_runs".
template <class T>
struct ListAnswer {
  std::vector<T> workflowRuns;
  // At most this many records are kept, the first ones; the rest of the list is
  // passed over undecoded. Set before get, as a bound on what an answer can hold.
  size_t keep = SIZE_MAX;
};

// The longest text a decoded field keeps, in bytes; a longer one is cut between
// characters. Far above any real name, title or ref, it bounds what records can
// hold whatever the server sends.
inline constexpr size_t kMaxFieldBytes = size_t{16} << 10;

// The head (or base) of a pull request: the bare name of its branch, and the id of
// the repository that holds it when the answer gives one.
struct PullRequestHead {
  std::string ref;
  std::optional<int64_t> repoId;
};

// The answer of the pull-request query; only the head and the base are read.
struct PullRequestAnswer {
  PullRequestHead head;
  PullRequestHead base;

  // Whether the head lies in another repository, a fork: its branch is none of ours.
  bool fromFork() const { return head.repoId && base.repoId && *head.repoId != *base.repoId; }
};

// One pull request as the listing of open ones gives it.
struct PullRequest {
  int64_t number = 0;
  std::string title;
  PullRequestHead head;
};

// The answer of the pull-request listing: a JSON array of pull requests.
struct PullRequestList {
  std::vector<PullRequest> pulls;
  // At most this many are kept, as for ListAnswer.
  size_t keep = SIZE_MAX;
};

// Ends the decoding of a list at its next record once it returns true; may be empty.
using StopCheck = std::function<bool()>;

// Calls visit on every text field of answer's records, nested ones included.
using TextVisitor = std::function<void(std::string&)>;
void forEachText(ListAnswer<WorkflowRun>& answer, const TextVisitor& visit);
void forEachText(ListAnswer<Task>& answer, const TextVisitor& visit);
void forEachText(PullRequestAnswer& answer, const TextVisitor& visit);
void forEachText(PullRequestList& answer, const TextVisitor& visit);

// Decodes an answer's body into answer, which keeps its value on error. As Go's
// decoder does, strings that are not valid UTF-8 have U+FFFD in place of their bad
// bytes. Strict: a value of the wrong kind fails, a missing or null one leaves the
// field zero, keys the record does not read are passed over whatever they hold.
Status decodeAnswer(const std::string& body, ListAnswer<WorkflowRun>& answer,
                    const StopCheck& stop);
Status decodeAnswer(const std::string& body, ListAnswer<Task>& answer, const StopCheck& stop);
Status decodeAnswer(const std::string& body, PullRequestAnswer& answer, const StopCheck& stop);
Status decodeAnswer(const std::string& body, PullRequestList& answer, const StopCheck& stop);

}  // namespace tolvar
