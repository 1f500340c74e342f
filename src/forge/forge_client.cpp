// The Forgejo REST API client: requests and the queries built on them.
#include "forge_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/terminal.h"

namespace tolvar {
namespace {

// Escapes a query component: unreserved bytes stay, a space becomes "+", every
// other byte (each of a multi-byte character too) becomes %XX in upper case.
std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The worst case is three output bytes for each input byte, so the string never has to grow.
  out.reserve(s.size() * 3);
  for (const char c : s) {
    // Where char is signed, bytes from 0x80 up are negative, and the shift below would index
    // before kHex.
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                            (b >= '0' && b <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The high half comes first: "/" is 0x2F, giving digits 2 and 15, so "%2F".
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

// An error body as it is shown: its lines kept, the token masked, and of a body
// larger than kMaxShownBodyBytes its start, cut between characters (and never
// inside a CR LF), then a line with the size of the rest. Only what is shown is
// escaped, so a large hostile body costs no copy of itself several times larger.
std::string shownBody(std::string_view body, const text::SecretMask& mask) {
  if (body.size() <= kMaxShownBodyBytes)
    return text::terminalSafeLines(mask.apply(body));
  auto continues = [body](size_t at) {
    return (static_cast<unsigned char>(body[at]) & 0xC0u) == 0x80u;
  };
  size_t cut = kMaxShownBodyBytes;
  size_t lead = cut;
  while (lead > cut - 3 && continues(lead))
    --lead;
  if (!continues(lead))
    cut = lead;
  if (body[cut - 1] == '\r' && body[cut] == '\n')
    --cut;
  std::string shown = text::terminalSafeLines(mask.apply(body.substr(0, cut), true));
  if (shown.back() != '\n')
    shown += '\n';
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "(" + string.
  shown += '(';
  shown += std::to_string(body.size() - cut);
  shown += " more bytes not shown)";
  return shown;
}

// The answer a listing of Record comes in, and where its records are.
template <class Record>
struct Listing {
  using Answer = ListAnswer<Record>;
  static std::vector<Record>& records(Answer& answer) { return answer.records; }
};
template <>
struct Listing<PullRequest> {
  using Answer = PullRequestList;
  static std::vector<PullRequest>& records(Answer& answer) { return answer.pulls; }
};

}  // namespace

ForgeClient::ForgeClient(std::string host, std::string repo, std::string token,
                         std::unique_ptr<HttpClient> httpClient)
    : host_(std::move(host)),
      repo_(std::move(repo)),
      token_(std::move(token)),
      mask_(token_),
      httpClient_(std::move(httpClient)) {}

bool ForgeClient::outOfTime() const {
  const std::optional<Deadline>& deadline = httpClient_->limits().deadline;
  return deadline && deadline->passed();
}

Result<std::string> ForgeClient::fetch(std::string_view path) {
  if (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  const std::string url = "https://" + host_ + "/api/v1/" + std::string(path);
  const HttpHeaders headers{{"Authorization", "token " + token_}, {"Accept", "application/json"}};
  Result<HttpResponse> answer = httpClient_->get(url, headers);
  if (!answer) {
    // The library quotes what the server sent: a redirect's target, for one.
    Error failed = answer.error();
    mask_.applyTo(failed.message);
    return failed;
  }
  if (answer->status >= 400)
    return Error{"HTTP " + std::to_string(answer->status) + ": " + shownBody(answer->body, mask_)};
  return std::move(answer->body);
}

template <class Answer>
Failure ForgeClient::get(std::string_view path, Answer& record) {
  Result<std::string> body = fetch(path);
  if (!body)
    return body.error();
  StopCheck stop;
  if (const std::optional<Deadline>& deadline = httpClient_->limits().deadline)
    stop = [deadline = *deadline] { return deadline.passed(); };
  if (Failure failed = decodeAnswer(*body, record, stop)) {
    // A JSON error quotes the body.
    mask_.applyTo(failed->message);
    return failed;
  }
  // A field the reader cut at its bound may end in a start of the token.
  forEachText(record, [this](std::string& s) { mask_.applyTo(s, s.size() + 3 >= kMaxFieldBytes); });
  return std::nullopt;
}

template Failure ForgeClient::get(std::string_view, ListAnswer<WorkflowRun>&);
template Failure ForgeClient::get(std::string_view, ListAnswer<Task>&);
template Failure ForgeClient::get(std::string_view, PullRequestAnswer&);
template Failure ForgeClient::get(std::string_view, PullRequestList&);

template <class Record>
Result<std::vector<Record>> ForgeClient::listPage(std::string_view route, std::string_view filters,
                                                  size_t limit, std::optional<int64_t> page) {
  std::string path = "repos/" + repo_ + "/" + std::string(route) + "?" + std::string(filters);
  path += (filters.empty() ? "limit=" : "&limit=") + std::to_string(limit);
  if (page)
    path += "&page=" + std::to_string(*page);
  typename Listing<Record>::Answer answer;
  // A page holds what was asked for, whatever the server sends.
  answer.keep = limit;
  if (Failure s = get(path, answer))
    return *s;
  return std::move(Listing<Record>::records(answer));
}

Result<std::vector<WorkflowRun>> ForgeClient::runsForBranch(std::string_view branch) {
  const std::string ref = queryEscape("refs/heads/" + std::string(branch));
  return listPage<WorkflowRun>("actions/runs", "ref=" + ref, 20, 1);
}

Result<std::vector<WorkflowRun>> ForgeClient::recentRuns() {
  return listPage<WorkflowRun>("actions/runs", "", 50, 1);
}

Result<std::vector<WorkflowRun>> ForgeClient::runsForPR(int64_t pr,
                                                        std::optional<std::string_view> branch) {
  Result<std::vector<WorkflowRun>> branchRuns = std::vector<WorkflowRun>{};
  if (branch)
    branchRuns = runsForBranch(*branch);
  if (!branchRuns)
    return branchRuns.error();
  Result<std::vector<WorkflowRun>> recent = recentRuns();
  if (!recent && outOfTime())
    return branchRuns;
  if (!recent)
    return recent.error();

  const std::string wanted = '#' + std::to_string(pr);
  std::vector<WorkflowRun> result;
  std::unordered_set<int64_t> seen;
  // The branch's runs go in whole, repeats included; the set only keeps the
  // recent listing from adding them again.
  for (WorkflowRun& run : *branchRuns) {
    seen.insert(run.id);
    result.push_back(std::move(run));
  }
  for (WorkflowRun& run : *recent) {
    if (run.prettyRef == wanted && seen.insert(run.id).second)
      result.push_back(std::move(run));
  }
  return result;
}

Result<WorkflowRun> ForgeClient::runByIndex(int64_t run) {
  // No page: the filter leaves one run to list.
  Result<std::vector<WorkflowRun>> runs =
      listPage<WorkflowRun>("actions/runs", "run_number=" + std::to_string(run), 1, std::nullopt);
  if (!runs)
    return runs.error();
  if (runs->empty())
    return Error{"run " + std::to_string(run) + " not found"};
  return std::move(runs->front());
}

Result<std::vector<Task>> ForgeClient::tasksForRun(int64_t run) {
  constexpr size_t kPageSize = 50;
  constexpr int64_t kMaxPages = 10;
  // Tasks come newest first, so once a page ends well below the run, older pages
  // cannot hold it. Wraps like the signed arithmetic it stands for.
  const auto oldest = static_cast<int64_t>(static_cast<uint64_t>(run) - 100u);
  std::vector<Task> result;
  for (int64_t page = 1; page <= kMaxPages; ++page) {
    Result<std::vector<Task>> tasks = listPage<Task>("actions/tasks", "", kPageSize, page);
    if (!tasks && outOfTime())
      break;
    if (!tasks)
      return tasks.error();
    for (const Task& task : *tasks) {
      if (task.runNumber == run)
        result.push_back(task);
    }
    if (tasks->empty() || tasks->back().runNumber < oldest || tasks->size() < kPageSize)
      break;
  }
  return result;
}

Result<PullRequestAnswer> ForgeClient::prRefs(int64_t pr) {
  PullRequestAnswer answer;
  if (Failure s = get("repos/" + repo_ + "/pulls/" + std::to_string(pr), answer))
    return *s;
  return answer;
}

Result<std::vector<PullRequest>> ForgeClient::openPullRequests() {
  return listPage<PullRequest>("pulls", "state=open&sort=recentupdate", 50, 1);
}

Result<std::vector<WorkflowRun>> ForgeClient::recentPushRuns() {
  return listPage<WorkflowRun>("actions/runs", "event=push", 50, 1);
}

}  // namespace tolvar
