// The Forgejo REST API client: requests, the five queries and JSON decoding.
#include "ci_logs_forge.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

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

Status decodeRecord(const json& o, WorkflowRun& r, const std::string& at) {
  return firstError({readInt(o, "id", r.id, at), readInt(o, "index_in_repo", r.indexInRepo, at),
                     readString(o, "prettyref", r.prettyRef, at),
                     readString(o, "title", r.title, at), readString(o, "status", r.status, at),
                     readString(o, "event", r.event, at),
                     readString(o, "html_url", r.htmlUrl, at)});
}

Status decodeRecord(const json& o, Task& t, const std::string& at) {
  return firstError(
      {readInt(o, "id", t.id, at), readString(o, "name", t.name, at),
       readInt(o, "run_number", t.runNumber, at), readString(o, "head_branch", t.headBranch, at),
       readString(o, "status", t.status, at), readString(o, "display_title", t.displayTitle, at)});
}

// The head of a pull request; at names it in errors.
Status decodeHead(const json& obj, PullRequestHead& head, const std::string& at) {
  const json* v = field(obj, "head");
  if (v == nullptr)
    return std::nullopt;
  if (!v->is_object())
    return wrongKind(at.empty() ? "head" : at + ".head", "an object", *v);
  return readString(*v, "ref", head.ref, at.empty() ? "head" : at + ".head");
}

Status decodeRecord(const json& o, PullRequest& p, const std::string& at) {
  return firstError({readInt(o, "number", p.number, at), readString(o, "title", p.title, at),
                     decodeHead(o, p.head, at)});
}

// --- Reading --------------------------------------------------------------------
// The body is read in place, event by event, and only what the decoders look at is
// kept: the keys they read (values of other keys are passed over whatever they
// hold), and the kind alone of a container where a scalar belongs. The records of
// a list are decoded one by one as their objects end, so a long list never exists
// twice in memory.

// The part of an answer the decoders read.
struct Shape {
  // An object: the keys read, each with the shape of its value.
  std::vector<std::pair<std::string_view, const Shape*>> keys;
  // An array: the shape of its elements.
  const Shape* element = nullptr;
  // An array whose elements are handed over one by one instead of kept.
  bool streamed = false;

  const Shape* find(std::string_view key) const {
    for (const auto& [name, shape] : keys) {
      if (name == key)
        return shape;
    }
    return nullptr;
  }
};

// A value read for its kind or scalar value only.
const Shape kScalar{};
const Shape kRunRecord{{{"id", &kScalar},
                        {"index_in_repo", &kScalar},
                        {"prettyref", &kScalar},
                        {"title", &kScalar},
                        {"status", &kScalar},
                        {"event", &kScalar},
                        {"html_url", &kScalar}}};
const Shape kTaskRecord{{{"id", &kScalar},
                         {"name", &kScalar},
                         {"run_number", &kScalar},
                         {"head_branch", &kScalar},
                         {"status", &kScalar},
                         {"display_title", &kScalar}}};
const Shape kRunList{{}, &kRunRecord, true};
const Shape kTaskList{{}, &kTaskRecord, true};
const Shape kRunAnswer{{{"workflow_runs", &kRunList}}};
const Shape kTaskAnswer{{{"workflow_runs", &kTaskList}}};
const Shape kHead{{{"ref", &kScalar}}};
const Shape kPrAnswer{{{"head", &kHead}}};
const Shape kPullRecord{{{"number", &kScalar}, {"title", &kScalar}, {"head", &kHead}}};
const Shape kPullAnswer{{}, &kPullRecord, true};

// Longest piece of the body that an error message quotes.
constexpr size_t kMaxQuoted = 40;

// The library's message without its "[json.exception.parse_error.101] " tag, and
// with a long quoted token (10 MB of digits, say) cut.
std::string parseErrorText(const std::string& what, const std::string& token) {
  std::string text = what;
  if (!text.empty() && text.front() == '[') {
    const size_t end = text.find("] ");
    if (end != std::string::npos)
      text.erase(0, end + 2);
  }
  if (token.size() > kMaxQuoted) {
    const size_t at = text.find(token);
    if (at != std::string::npos)
      text.replace(at, token.size(), token.substr(0, kMaxQuoted) + "\u2026");
  }
  return "JSON: " + text;
}

// Builds the part of the first JSON value that a shape reads. Elements of a
// streamed array go to onElement as each one ends; onListStart is called whenever
// a value begins where a streamed array belongs, as a repeated key replaces it.
class AnswerReader : public nlohmann::json_sax<json> {
 public:
  AnswerReader(const Shape& root, std::function<void()> onListStart,
               std::function<void(json&& element, size_t index)> onElement)
      : root_(root), onListStart_(std::move(onListStart)), onElement_(std::move(onElement)) {}

  json doc;
  Status error;

  bool null() override { return scalar(json(nullptr)); }
  bool boolean(bool v) override { return scalar(json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
  bool string(string_t& v) override {
    if (skipping_ > 0 || slot() == nullptr)
      return true;
    return scalar(json(std::move(v)));
  }
  bool binary(binary_t&) override { return scalar(json()); }

  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skipping_ > 0)
      return true;
    Frame& top = frames_.back();
    top.slot = top.shape->find(name);
    top.target = top.slot != nullptr ? &(*top.value)[name] : nullptr;
    return true;
  }

  bool parse_error(std::size_t, const std::string& token,
                   const nlohmann::detail::exception& ex) override {
    error = Error{parseErrorText(ex.what(), token)};
    return false;
  }

 private:
  // An open container that is kept.
  struct Frame {
    json* value;
    const Shape* shape;
    const Shape* slot = nullptr;  // an object's current key: the shape of its value
    json* target = nullptr;       // an object's current key: where its value goes
    size_t index = 0;             // a streamed array: the next element's index
    json element = nullptr;       // a streamed array: the element being read
  };

  // The shape of the value about to begin; none when it is passed over.
  const Shape* slot() const {
    if (frames_.empty())
      return started_ ? nullptr : &root_;
    const Frame& top = frames_.back();
    return top.value->is_object() ? top.slot : top.shape->element;
  }

  // Where the value about to begin goes.
  json* place(const Shape* shape) {
    if (shape->streamed)
      onListStart_();
    if (frames_.empty()) {
      started_ = true;
      return &doc;
    }
    Frame& top = frames_.back();
    if (top.value->is_object())
      return top.target;
    if (top.shape->streamed) {
      top.element = json();
      return &top.element;
    }
    top.value->push_back(json());
    return &top.value->back();
  }

  // A value has ended: a streamed array's element is handed over.
  void ended() {
    if (frames_.empty())
      return;
    Frame& top = frames_.back();
    if (top.value->is_array() && top.shape->streamed)
      onElement_(std::move(top.element), top.index++);
  }

  bool scalar(json v) {
    if (skipping_ > 0)
      return true;
    const Shape* shape = slot();
    if (shape == nullptr)
      return true;
    *place(shape) = std::move(v);
    ended();
    return true;
  }

  bool open(json::value_t kind) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    const Shape* shape = slot();
    if (shape == nullptr) {
      skipping_ = 1;
      return true;
    }
    json* value = place(shape);
    *value = json(kind);
    const bool read =
        kind == json::value_t::object ? !shape->keys.empty() : shape->element != nullptr;
    if (!read) {
      // Only its kind is kept; it ends when the skipping does.
      skipping_ = 1;
      placeholder_ = true;
      return true;
    }
    frames_.push_back(Frame{value, shape});
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      if (--skipping_ == 0 && placeholder_) {
        placeholder_ = false;
        ended();
      }
      return true;
    }
    frames_.pop_back();
    ended();
    return true;
  }

  const Shape& root_;
  std::function<void()> onListStart_;
  std::function<void(json&&, size_t)> onElement_;
  // A deque, since a frame's value may live in the element of the frame below it.
  std::deque<Frame> frames_;
  bool started_ = false;
  size_t skipping_ = 0;       // containers open inside a value passed over
  bool placeholder_ = false;  // the value passed over is kept for its kind
};

// Reads the first JSON value of body in place; whatever follows it is not examined.
Status readAnswer(const std::string& body, AnswerReader& reader) {
  json::sax_parse(body.begin(), body.end(), &reader, json::input_format_t::json, false);
  return reader.error;
}

// The records of a list answer, decoded as their objects end. The first bad
// record is the error, as a later repetition of the list's key starts over.
template <class T>
struct ListSink {
  std::vector<T> records;
  Status error;
  const char* prefix;

  void start() {
    records.clear();
    error.reset();
  }
  void add(const json& item, size_t index) {
    if (error)
      return;
    const std::string at = prefix + ("[" + std::to_string(index) + "]");
    T record;
    if (!item.is_null()) {
      if (!item.is_object()) {
        error = wrongKind(at, "an object", item);
        return;
      }
      if ((error = decodeRecord(item, record, at)))
        return;
    }
    records.push_back(std::move(record));
  }
};

template <class T>
Status decodeList(const std::string& body, const Shape& shape, ListAnswer<T>& answer) {
  ListSink<T> sink{{}, std::nullopt, "workflow_runs"};
  AnswerReader reader(
      shape, [&sink] { sink.start(); },
      [&sink](json&& item, size_t index) { sink.add(item, index); });
  if (Status s = readAnswer(body, reader))
    return s;
  const json& doc = reader.doc;
  if (doc.is_null())
    return std::nullopt;
  if (!doc.is_object())
    return wrongKind("answer", "an object", doc);
  const json* list = field(doc, "workflow_runs");
  if (list == nullptr)
    return std::nullopt;
  if (!list->is_array())
    return wrongKind("workflow_runs", "an array", *list);
  if (sink.error)
    return sink.error;
  answer.workflowRuns = std::move(sink.records);
  return std::nullopt;
}

Status decode(const std::string& body, ListAnswer<WorkflowRun>& answer) {
  return decodeList(body, kRunAnswer, answer);
}

Status decode(const std::string& body, ListAnswer<Task>& answer) {
  return decodeList(body, kTaskAnswer, answer);
}

Status decode(const std::string& body, PullRequestAnswer& answer) {
  AnswerReader reader(
      kPrAnswer, [] {}, [](json&&, size_t) {});
  if (Status s = readAnswer(body, reader))
    return s;
  const json& doc = reader.doc;
  if (doc.is_null())
    return std::nullopt;
  if (!doc.is_object())
    return wrongKind("answer", "an object", doc);
  return decodeHead(doc, answer.head, "");
}

Status decode(const std::string& body, PullRequestList& answer) {
  ListSink<PullRequest> sink{{}, std::nullopt, ""};
  AnswerReader reader(
      kPullAnswer, [&sink] { sink.start(); },
      [&sink](json&& item, size_t index) { sink.add(item, index); });
  if (Status s = readAnswer(body, reader))
    return s;
  if (reader.doc.is_null())
    return std::nullopt;
  if (!reader.doc.is_array())
    return wrongKind("answer", "an array", reader.doc);
  if (sink.error)
    return sink.error;
  answer.pulls = std::move(sink.records);
  return std::nullopt;
}

// Decodes body into record, which keeps its value on error.
template <class Record>
Status decodeInto(const std::string& body, Record& record) {
  Record decoded;
  if (Status s = decode(body, decoded))
    return s;
  record = std::move(decoded);
  return std::nullopt;
}

}  // namespace

ForgeClient::ForgeClient(std::string host, std::string repo, std::string token,
                             std::unique_ptr<HttpClient> httpClient)
    : host_(std::move(host)),
      repo_(std::move(repo)),
      token_(std::move(token)),
      httpClient_(std::move(httpClient)) {}

Result<std::string> ForgeClient::fetch(std::string_view path) {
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
Status ForgeClient::get(std::string_view path, Answer& record) {
  Result<std::string> body = fetch(path);
  return body ? decodeInto(*body, record) : body.error();
}

template Status ForgeClient::get(std::string_view, ListAnswer<WorkflowRun>&);
template Status ForgeClient::get(std::string_view, ListAnswer<Task>&);
template Status ForgeClient::get(std::string_view, PullRequestAnswer&);
template Status ForgeClient::get(std::string_view, PullRequestList&);

Result<std::vector<WorkflowRun>> ForgeClient::runsForBranch(std::string_view branch) {
  const std::string ref = queryEscape("refs/heads/" + std::string(branch));
  // page=1 as well: some Forgejo releases ignore limit without it and list every run.
  ListAnswer<WorkflowRun> answer;
  if (Status s = get("repos/" + repo_ + "/actions/runs?ref=" + ref + "&limit=20&page=1", answer))
    return *s;
  return std::move(answer.workflowRuns);
}

Result<std::vector<WorkflowRun>> ForgeClient::runsForPR(int64_t pr, std::string_view branch) {
  Result<std::vector<WorkflowRun>> branchRuns = runsForBranch(branch);
  if (!branchRuns)
    return branchRuns.error();
  ListAnswer<WorkflowRun> recent;
  if (Status s = get("repos/" + repo_ + "/actions/runs?limit=50&page=1", recent))
    return *s;

  const std::string wanted = "#" + str(pr);
  std::vector<WorkflowRun> result;
  std::unordered_set<int64_t> seen;
  // The branch's runs go in whole, repeats included; the set only keeps the
  // recent listing from adding them again.
  for (WorkflowRun& run : *branchRuns) {
    seen.insert(run.id);
    result.push_back(std::move(run));
  }
  for (WorkflowRun& run : recent.workflowRuns) {
    if (run.prettyRef == wanted && seen.insert(run.id).second)
      result.push_back(std::move(run));
  }
  return result;
}

Result<WorkflowRun> ForgeClient::runByIndex(int64_t run) {
  ListAnswer<WorkflowRun> answer;
  if (Status s =
          get("repos/" + repo_ + "/actions/runs?run_number=" + str(run) + "&limit=1", answer))
    return *s;
  if (answer.workflowRuns.empty())
    return Error{"run " + str(run) + " not found"};
  return std::move(answer.workflowRuns.front());
}

Result<std::vector<Task>> ForgeClient::tasksForRun(int64_t run) {
  constexpr int64_t kPageSize = 50;
  constexpr int64_t kMaxPages = 10;
  // Tasks come newest first, so once a page ends well below the run, older pages
  // cannot hold it. Wraps like the signed arithmetic it stands for.
  const auto oldest = static_cast<int64_t>(static_cast<uint64_t>(run) - 100u);
  std::vector<Task> result;
  for (int64_t page = 1; page <= kMaxPages; ++page) {
    ListAnswer<Task> answer;
    if (Status s = get("repos/" + repo_ + "/actions/tasks?limit=50&page=" + str(page), answer))
      return *s;
    const std::vector<Task>& tasks = answer.workflowRuns;
    for (const Task& task : tasks) {
      if (task.runNumber == run)
        result.push_back(task);
    }
    if (tasks.empty() || tasks.back().runNumber < oldest ||
        static_cast<int64_t>(tasks.size()) < kPageSize)
      break;
  }
  return result;
}

Result<std::string> ForgeClient::prBranch(int64_t pr) {
  PullRequestAnswer answer;
  if (Status s = get("repos/" + repo_ + "/pulls/" + str(pr), answer))
    return *s;
  return std::move(answer.head.ref);
}

Result<std::vector<PullRequest>> ForgeClient::openPullRequests() {
  PullRequestList answer;
  if (Status s =
          get("repos/" + repo_ + "/pulls?state=open&sort=recentupdate&limit=50&page=1", answer))
    return *s;
  return std::move(answer.pulls);
}

Result<std::vector<WorkflowRun>> ForgeClient::recentPushRuns() {
  ListAnswer<WorkflowRun> answer;
  if (Status s = get("repos/" + repo_ + "/actions/runs?event=push&limit=50&page=1", answer))
    return *s;
  return std::move(answer.workflowRuns);
}

}  // namespace tolvar
