// Each record names its JSON keys once, in a table from which both the shape
// that the reader keeps and the decoder of the record are made.
#include "records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json_reader.h"

namespace tolvar {
namespace {

// One key of a record and the member it fills.
template <class R>
struct Key {
  const char* name;
  std::variant<int64_t R::*, std::string R::*, std::optional<int64_t> R::*, PullRequestHead R::*>
      member;
};

// The keys of each record, in the order their errors are looked for.
template <class R>
struct Keys;

template <>
struct Keys<WorkflowRun> {
  static constexpr Key<WorkflowRun> kList[] = {
      {"id", &WorkflowRun::id},
      {"index_in_repo", &WorkflowRun::indexInRepo},
      {"prettyref", &WorkflowRun::prettyRef},
      {"title", &WorkflowRun::title},
      {"status", &WorkflowRun::status},
      {"event", &WorkflowRun::event},
      {"html_url", &WorkflowRun::htmlUrl},
  };
};

template <>
struct Keys<Task> {
  static constexpr Key<Task> kList[] = {
      {"id", &Task::id},
      {"name", &Task::name},
      {"run_number", &Task::runNumber},
      {"head_branch", &Task::headBranch},
      {"status", &Task::status},
      {"display_title", &Task::displayTitle},
  };
};

template <>
struct Keys<PullRequestHead> {
  static constexpr Key<PullRequestHead> kList[] = {
      {"ref", &PullRequestHead::ref},
      {"repo_id", &PullRequestHead::repoId},
  };
};

template <>
struct Keys<PullRequest> {
  static constexpr Key<PullRequest> kList[] = {
      {"number", &PullRequest::number},
      {"title", &PullRequest::title},
      {"head", &PullRequest::head},
  };
};

template <>
struct Keys<PullRequestAnswer> {
  static constexpr Key<PullRequestAnswer> kList[] = {
      {"head", &PullRequestAnswer::head},
      {"base", &PullRequestAnswer::base},
  };
};

// What the reader keeps of a record: its keys, a nested record's by its own table.
template <class R>
const Shape& shapeOf() {
  static const Shape kShape = [] {
    Shape s;
    for (const Key<R>& key : Keys<R>::kList) {
      const Shape* value = &kScalar;
      if (std::holds_alternative<PullRequestHead R::*>(key.member))
        value = &shapeOf<PullRequestHead>();
      s.keys.emplace_back(key.name, value);
    }
    return s;
  }();
  return kShape;
}

template <class R>
Status decodeRecord(JsonValue& obj, R& record, const std::string& at);

// The nested record under key, named <at>.<key> (or <key> at the top) in errors.
Status readNested(JsonValue& obj, const char* key, PullRequestHead& out, const std::string& at) {
  JsonValue* v = field(obj, key);
  if (v == nullptr)
    return std::nullopt;
  const std::string where = at.empty() ? key : at + "." + key;
  if (v->kind != JsonValue::Kind::Object)
    return wrongKind(where, "an object", *v);
  return decodeRecord(*v, out, where);
}

// Fills record from obj, key by key; the first error wins.
template <class R>
Status decodeRecord(JsonValue& obj, R& record, const std::string& at) {
  for (const Key<R>& key : Keys<R>::kList) {
    Status s = std::visit(
        [&](auto member) -> Status {
          using Member = std::remove_reference_t<decltype(record.*member)>;
          if constexpr (std::is_same_v<Member, int64_t>) {
            return readInt(obj, key.name, record.*member, at);
          } else if constexpr (std::is_same_v<Member, std::string>) {
            return readString(obj, key.name, record.*member, at, kMaxFieldBytes);
          } else if constexpr (std::is_same_v<Member, std::optional<int64_t>>) {
            int64_t n = 0;
            if (Status failed = readInt(obj, key.name, n, at))
              return failed;
            if (field(obj, key.name) != nullptr)
              record.*member = n;
            return std::nullopt;
          } else {
            return readNested(obj, key.name, record.*member, at);
          }
        },
        key.member);
    if (s)
      return s;
  }
  return std::nullopt;
}

// The records of a list answer, decoded as their objects end. The first bad
// record is the error, as a later repetition of the list's key starts over.
template <class T>
struct ListSink {
  std::vector<T> records;
  Status error;
  const char* prefix;
  size_t keep = SIZE_MAX;
  const StopCheck* stop = nullptr;

  void start() {
    records.clear();
    error.reset();
  }
  void add(JsonValue& item, size_t index) {
    if (error || records.size() >= keep)
      return;
    if (stop != nullptr && *stop && (*stop)()) {
      error = Error{"no time left"};
      return;
    }
    const std::string at = prefix + ('[' + std::to_string(index) + ']');
    T record;
    if (item.kind != JsonValue::Kind::Null) {
      if (item.kind != JsonValue::Kind::Object) {
        error = wrongKind(at, "an object", item);
        return;
      }
      if ((error = decodeRecord(item, record, at)))
        return;
    }
    records.push_back(std::move(record));
  }
};

// A list whose elements are handed over one by one as they end.
template <class T>
const Shape& streamedListOf() {
  static const Shape kShape{{}, &shapeOf<T>(), true};
  return kShape;
}

template <class T>
Status decode(const std::string& body, ListAnswer<T>& answer, const StopCheck& stop) {
  static const Shape kAnswer{{{"workflow_runs", &streamedListOf<T>()}}};
  ListSink<T> sink{{}, std::nullopt, "workflow_runs", answer.keep, &stop};
  JsonValue doc;
  if (Status s = readAnswer(
          body, kAnswer, [&sink] { sink.start(); },
          [&sink](JsonValue&& item, size_t index) { sink.add(item, index); }, doc))
    return s;
  if (doc.kind == JsonValue::Kind::Null)
    return std::nullopt;
  if (doc.kind != JsonValue::Kind::Object)
    return wrongKind("answer", "an object", doc);
  const JsonValue* list = field(doc, "workflow_runs");
  if (list == nullptr)
    return std::nullopt;
  if (list->kind != JsonValue::Kind::Array)
    return wrongKind("workflow_runs", "an array", *list);
  if (sink.error)
    return sink.error;
  answer.workflowRuns = std::move(sink.records);
  return std::nullopt;
}

Status decode(const std::string& body, PullRequestAnswer& answer, const StopCheck&) {
  JsonValue doc;
  if (Status s = readAnswer(
          body, shapeOf<PullRequestAnswer>(), [] {}, [](JsonValue&&, size_t) {}, doc))
    return s;
  if (doc.kind == JsonValue::Kind::Null)
    return std::nullopt;
  if (doc.kind != JsonValue::Kind::Object)
    return wrongKind("answer", "an object", doc);
  return decodeRecord(doc, answer, "");
}

Status decode(const std::string& body, PullRequestList& answer, const StopCheck& stop) {
  ListSink<PullRequest> sink{{}, std::nullopt, "", answer.keep, &stop};
  JsonValue doc;
  if (Status s = readAnswer(
          body, streamedListOf<PullRequest>(), [&sink] { sink.start(); },
          [&sink](JsonValue&& item, size_t index) { sink.add(item, index); }, doc))
    return s;
  if (doc.kind == JsonValue::Kind::Null)
    return std::nullopt;
  if (doc.kind != JsonValue::Kind::Array)
    return wrongKind("answer", "an array", doc);
  if (sink.error)
    return sink.error;
  answer.pulls = std::move(sink.records);
  return std::nullopt;
}

// A record to decode into: empty, with the bounds of record.
template <class Record>
Record emptyLike(const Record&) {
  return Record{};
}

template <class T>
ListAnswer<T> emptyLike(const ListAnswer<T>& record) {
  ListAnswer<T> empty;
  empty.keep = record.keep;
  return empty;
}

PullRequestList emptyLike(const PullRequestList& record) {
  PullRequestList empty;
  empty.keep = record.keep;
  return empty;
}

// The reader refuses strings that are not valid UTF-8, where Go's decoder puts
// U+FFFD and goes on: when decoding fails and the body has such strings, the
// mended body is read instead. A body that decodes has none, so the common case
// pays nothing.
template <class Record>
Status decodeInto(const std::string& body, Record& record, const StopCheck& stop) {
  Record decoded = emptyLike(record);
  if (Status s = decode(body, decoded, stop)) {
    std::optional<std::string> mended = mendedStrings(body);
    if (!mended)
      return s;
    decoded = emptyLike(record);
    if (Status again = decode(*mended, decoded, stop))
      return again;
  }
  record = std::move(decoded);
  return std::nullopt;
}

// The text fields of record, by its table.
template <class R>
void visitTexts(R& record, const TextVisitor& visit) {
  for (const Key<R>& key : Keys<R>::kList) {
    if (const auto* text = std::get_if<std::string R::*>(&key.member))
      visit(record.**text);
    else if (const auto* nested = std::get_if<PullRequestHead R::*>(&key.member))
      visitTexts(record.**nested, visit);
  }
}

}  // namespace

void forEachText(ListAnswer<WorkflowRun>& answer, const TextVisitor& visit) {
  for (WorkflowRun& run : answer.workflowRuns)
    visitTexts(run, visit);
}

void forEachText(ListAnswer<Task>& answer, const TextVisitor& visit) {
  for (Task& task : answer.workflowRuns)
    visitTexts(task, visit);
}

void forEachText(PullRequestAnswer& answer, const TextVisitor& visit) {
  visitTexts(answer, visit);
}

void forEachText(PullRequestList& answer, const TextVisitor& visit) {
  for (PullRequest& pull : answer.pulls)
    visitTexts(pull, visit);
}

Status decodeAnswer(const std::string& body, ListAnswer<WorkflowRun>& answer,
                    const StopCheck& stop) {
  return decodeInto(body, answer, stop);
}

Status decodeAnswer(const std::string& body, ListAnswer<Task>& answer, const StopCheck& stop) {
  return decodeInto(body, answer, stop);
}

Status decodeAnswer(const std::string& body, PullRequestAnswer& answer, const StopCheck& stop) {
  return decodeInto(body, answer, stop);
}

Status decodeAnswer(const std::string& body, PullRequestList& answer, const StopCheck& stop) {
  return decodeInto(body, answer, stop);
}

}  // namespace tolvar
