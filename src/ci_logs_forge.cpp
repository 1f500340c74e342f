// The Forgejo REST API client: requests, the five queries and JSON decoding.
#include "ci_logs_forge.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>

namespace tolvar {
namespace {

using json = nlohmann::json;

std::string str(int64_t n) {
  return std::to_string(n);
}

// Escapes a query component: unreserved bytes stay, a space becomes "+", every
// other byte (each of a multi-byte character too) becomes %XX in upper case.
std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                            (b >= '0' && b <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

// --- Decoding -----------------------------------------------------------------
// Strict: a value of the wrong kind fails, a missing or null one leaves the field
// as it is (zero), keys the record does not list are not looked at.

const char* kindOf(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::binary:
      return "binary";
    case json::value_t::discarded:
      return "nothing";
    default:
      return "number";
  }
}

Error wrongKind(const std::string& where, const char* want, const json& got) {
  std::string text = "JSON: " + where + ": want " + want + ", got " + kindOf(got);
  if (got.is_number())
    text += " " + got.dump();
  return Error{std::move(text)};
}

// The field key of obj, or nullptr when it is missing or null.
const json* field(const json& obj, const char* key) {
  const auto it = obj.find(key);
  return (it == obj.end() || it->is_null()) ? nullptr : &*it;
}

Status readInt(const json& obj, const char* key, int64_t& out, const std::string& where) {
  const json* v = field(obj, key);
  if (v == nullptr)
    return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto n = v->get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(n);
      return std::nullopt;
    }
  } else if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return std::nullopt;
  }
  return wrongKind(where + "." + key, "a signed 64-bit integer", *v);
}

Status readString(const json& obj, const char* key, std::string& out, const std::string& where) {
  const json* v = field(obj, key);
  if (v == nullptr)
    return std::nullopt;
  if (!v->is_string())
    return wrongKind(where + "." + key, "a string", *v);
  out = v->get<std::string>();
  return std::nullopt;
}

// The first error of readers run in field order, all of them evaluated.
Status firstError(std::initializer_list<Status> results) {
  for (const Status& s : results) {
    if (s)
      return s;
  }
  return std::nullopt;
}

Status decodeRecord(const json& o, workflowRun& r, const std::string& at) {
  return firstError({readInt(o, "id", r.ID, at), readInt(o, "index_in_repo", r.IndexInRepo, at),
                     readString(o, "prettyref", r.PrettyRef, at),
                     readString(o, "title", r.Title, at), readString(o, "status", r.Status, at),
                     readString(o, "event", r.Event, at),
                     readString(o, "html_url", r.HTMLURL, at)});
}

Status decodeRecord(const json& o, ciTask& t, const std::string& at) {
  return firstError(
      {readInt(o, "id", t.ID, at), readString(o, "name", t.Name, at),
       readInt(o, "run_number", t.RunNumber, at), readString(o, "head_branch", t.HeadBranch, at),
       readString(o, "status", t.Status, at), readString(o, "display_title", t.DisplayTitle, at)});
}

template <class T>
Status decodeDocument(const json& doc, listAnswer<T>& answer) {
  if (doc.is_null())
    return std::nullopt;
  if (!doc.is_object())
    return wrongKind("answer", "an object", doc);
  const json* list = field(doc, "workflow_runs");
  if (list == nullptr)
    return std::nullopt;
  if (!list->is_array())
    return wrongKind("workflow_runs", "an array", *list);
  std::vector<T> records;
  records.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    const json& item = (*list)[i];
    const std::string at = "workflow_runs[" + std::to_string(i) + "]";
    T record;
    if (!item.is_null()) {
      if (!item.is_object())
        return wrongKind(at, "an object", item);
      if (Status s = decodeRecord(item, record, at))
        return s;
    }
    records.push_back(std::move(record));
  }
  answer.WorkflowRuns = std::move(records);
  return std::nullopt;
}

// The head of a pull request; at names it in errors.
Status decodeHead(const json& obj, prHead& head, const std::string& at) {
  const json* v = field(obj, "head");
  if (v == nullptr)
    return std::nullopt;
  if (!v->is_object())
    return wrongKind(at.empty() ? "head" : at + ".head", "an object", *v);
  return readString(*v, "ref", head.Ref, at.empty() ? "head" : at + ".head");
}

Status decodeDocument(const json& doc, prResponse& answer) {
  if (doc.is_null())
    return std::nullopt;
  if (!doc.is_object())
    return wrongKind("answer", "an object", doc);
  return decodeHead(doc, answer.Head, "");
}

Status decodeDocument(const json& doc, pullList& answer) {
  if (doc.is_null())
    return std::nullopt;
  if (!doc.is_array())
    return wrongKind("answer", "an array", doc);
  std::vector<pullRequest> pulls;
  pulls.reserve(doc.size());
  for (size_t i = 0; i < doc.size(); ++i) {
    const json& item = doc[i];
    const std::string at = "[" + std::to_string(i) + "]";
    pullRequest pull;
    if (!item.is_null()) {
      if (!item.is_object())
        return wrongKind(at, "an object", item);
      if (Status s = firstError({readInt(item, "number", pull.Number, at),
                                 readString(item, "title", pull.Title, at),
                                 decodeHead(item, pull.Head, at)}))
        return s;
    }
    pulls.push_back(std::move(pull));
  }
  answer.Pulls = std::move(pulls);
  return std::nullopt;
}

// Reads the first JSON value of body; whatever follows it is not examined.
Result<json> parseFirstValue(const std::string& body) {
  std::istringstream in(body);
  json doc;
  try {
    in >> doc;
  } catch (const json::exception& e) {
    std::string text = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!text.empty() && text.front() == '[') {
      const size_t end = text.find("] ");
      if (end != std::string::npos)
        text.erase(0, end + 2);
    }
    return Error{"JSON: " + text};
  }
  return doc;
}

template <class Record>
Status decodeInto(const std::string& body, Record& record) {
  Result<json> doc = parseFirstValue(body);
  if (!doc)
    return doc.error();
  Record decoded;
  if (Status s = decodeDocument(*doc, decoded))
    return s;
  record = std::move(decoded);
  return std::nullopt;
}

}  // namespace

forgejoClient::forgejoClient(std::string host, std::string repo, std::string token,
                             std::unique_ptr<HttpClient> httpClient)
    : host_(std::move(host)),
      repo_(std::move(repo)),
      token_(std::move(token)),
      httpClient_(std::move(httpClient)) {}

Result<std::string> forgejoClient::fetch(std::string_view path) {
  if (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  const std::string url = "https://" + host_ + "/api/v1/" + std::string(path);
  const HttpHeaders headers{{"Authorization", "token " + token_}, {"Accept", "application/json"}};
  Result<HttpResponse> answer = httpClient_->get(url, headers);
  if (!answer)
    return answer.error();
  if (answer->status >= 400)
    return Error{"HTTP " + std::to_string(answer->status) + ": " + answer->body};
  return std::move(answer->body);
}

template <class Answer>
Status forgejoClient::get(std::string_view path, Answer& record) {
  Result<std::string> body = fetch(path);
  return body ? decodeInto(*body, record) : body.error();
}

template Status forgejoClient::get(std::string_view, listAnswer<workflowRun>&);
template Status forgejoClient::get(std::string_view, listAnswer<ciTask>&);
template Status forgejoClient::get(std::string_view, prResponse&);
template Status forgejoClient::get(std::string_view, pullList&);

Result<std::vector<workflowRun>> forgejoClient::runsForBranch(std::string_view branch) {
  const std::string ref = queryEscape("refs/heads/" + std::string(branch));
  // page=1 as well: some Forgejo releases ignore limit without it and list every run.
  listAnswer<workflowRun> answer;
  if (Status s = get("repos/" + repo_ + "/actions/runs?ref=" + ref + "&limit=20&page=1", answer))
    return *s;
  return std::move(answer.WorkflowRuns);
}

Result<std::vector<workflowRun>> forgejoClient::runsForPR(int64_t pr, std::string_view branch) {
  Result<std::vector<workflowRun>> branchRuns = runsForBranch(branch);
  if (!branchRuns)
    return branchRuns.error();
  listAnswer<workflowRun> recent;
  if (Status s = get("repos/" + repo_ + "/actions/runs?limit=50&page=1", recent))
    return *s;

  const std::string wanted = "#" + str(pr);
  std::vector<workflowRun> result;
  std::unordered_set<int64_t> seen;
  // The branch's runs go in whole, repeats included; the set only keeps the
  // recent listing from adding them again.
  for (workflowRun& run : *branchRuns) {
    seen.insert(run.ID);
    result.push_back(std::move(run));
  }
  for (workflowRun& run : recent.WorkflowRuns) {
    if (run.PrettyRef == wanted && seen.insert(run.ID).second)
      result.push_back(std::move(run));
  }
  return result;
}

Result<workflowRun> forgejoClient::runByIndex(int64_t run) {
  listAnswer<workflowRun> answer;
  if (Status s =
          get("repos/" + repo_ + "/actions/runs?run_number=" + str(run) + "&limit=1", answer))
    return *s;
  if (answer.WorkflowRuns.empty())
    return Error{"run " + str(run) + " not found"};
  return std::move(answer.WorkflowRuns.front());
}

Result<std::vector<ciTask>> forgejoClient::tasksForRun(int64_t run) {
  constexpr int64_t kPageSize = 50;
  constexpr int64_t kMaxPages = 10;
  // Tasks come newest first, so once a page ends well below the run, older pages
  // cannot hold it. Wraps like the signed arithmetic it stands for.
  const auto oldest = static_cast<int64_t>(static_cast<uint64_t>(run) - 100u);
  std::vector<ciTask> result;
  for (int64_t page = 1; page <= kMaxPages; ++page) {
    listAnswer<ciTask> answer;
    if (Status s = get("repos/" + repo_ + "/actions/tasks?limit=50&page=" + str(page), answer))
      return *s;
    const std::vector<ciTask>& tasks = answer.WorkflowRuns;
    for (const ciTask& task : tasks) {
      if (task.RunNumber == run)
        result.push_back(task);
    }
    if (tasks.empty() || tasks.back().RunNumber < oldest ||
        static_cast<int64_t>(tasks.size()) < kPageSize)
      break;
  }
  return result;
}

Result<std::string> forgejoClient::prBranch(int64_t pr) {
  prResponse answer;
  if (Status s = get("repos/" + repo_ + "/pulls/" + str(pr), answer))
    return *s;
  return std::move(answer.Head.Ref);
}

Result<std::vector<pullRequest>> forgejoClient::openPullRequests() {
  pullList answer;
  if (Status s =
          get("repos/" + repo_ + "/pulls?state=open&sort=recentupdate&limit=50&page=1", answer))
    return *s;
  return std::move(answer.Pulls);
}

Result<std::vector<workflowRun>> forgejoClient::recentPushRuns() {
  listAnswer<workflowRun> answer;
  if (Status s = get("repos/" + repo_ + "/actions/runs?event=push&limit=50&page=1", answer))
    return *s;
  return std::move(answer.WorkflowRuns);
}

}  // namespace tolvar
