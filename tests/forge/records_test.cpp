#include "records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvar {
namespace {

// Decodes body as the client does, with no deadline.
template <class Answer>
Status decode(const std::string& body, Answer& answer) {
  return decodeAnswer(body, answer, {});
}

TEST(Records, FieldsAreDecodedAndNullOrMissingLeavesZero) {
  ListAnswer<WorkflowRun> answer;
  ASSERT_FALSE(
      decode(R"({"workflow_runs":[{"id":-9223372036854775808,"index_in_repo":9223372036854775807,
                  "prettyref":"#42","title":"T \u2192 \"q\"","status":"running","event":"pull_request",
                  "html_url":"https://h/r/1","ScheduleID":0,"stopped":null,"duration":1.5},
                 {"id":null,"index_in_repo":null,"title":null}]})",
             answer));
  ASSERT_EQ(answer.workflowRuns.size(), 2u);
  const WorkflowRun& r = answer.workflowRuns[0];
  EXPECT_EQ(r.id, INT64_MIN);
  EXPECT_EQ(r.indexInRepo, INT64_MAX);
  EXPECT_EQ(r.prettyRef, "#42");
  EXPECT_EQ(r.title, "T \xE2\x86\x92 \"q\"");
  EXPECT_EQ(r.status, "running");
  EXPECT_EQ(r.event, "pull_request");
  EXPECT_EQ(r.htmlUrl, "https://h/r/1");
  const WorkflowRun& z = answer.workflowRuns[1];
  EXPECT_EQ(z.id, 0);
  EXPECT_EQ(z.indexInRepo, 0);
  EXPECT_EQ(z.title, "");

  ListAnswer<Task> tasks;
  ASSERT_FALSE(decode(R"({"workflow_runs":[{"id":1326,"name":"build","run_number":862,
                   "head_branch":"main","status":"failure","display_title":"Fix",
                   "head_sha":"abc","workflow_id":"ci.yml","url":"u","created_at":"2026-01-01T00:00:00Z",
                   "updated_at":null,"run_started_at":"x"}]})",
                      tasks));
  ASSERT_EQ(tasks.workflowRuns.size(), 1u);
  const Task& t = tasks.workflowRuns[0];
  EXPECT_EQ(t.id, 1326);
  EXPECT_EQ(t.name, "build");
  EXPECT_EQ(t.runNumber, 862);
  EXPECT_EQ(t.headBranch, "main");
  EXPECT_EQ(t.status, "failure");
  EXPECT_EQ(t.displayTitle, "Fix");
}

TEST(Records, WrongKindsFailTheRequest) {
  const std::pair<std::string, std::string> runCases[] = {
      {R"({"workflow_runs":[{"index_in_repo":"862"}]})",
       "JSON: workflow_runs[0].index_in_repo: want a signed 64-bit integer, got string"},
      {R"({"workflow_runs":[{"id":1.5}]})",
       "JSON: workflow_runs[0].id: want a signed 64-bit integer, got number 1.5"},
      {R"({"workflow_runs":[{"id":1.0}]})",
       "JSON: workflow_runs[0].id: want a signed 64-bit integer, got number 1.0"},
      {R"({"workflow_runs":[{"id":1e2}]})",
       "JSON: workflow_runs[0].id: want a signed 64-bit integer, got number 100.0"},
      {R"({"workflow_runs":[{"id":9223372036854775808}]})",
       "JSON: workflow_runs[0].id: want a signed 64-bit integer, got number 9223372036854775808"},
      {R"({"workflow_runs":[{"id":-9223372036854775809}]})",
       "JSON: workflow_runs[0].id: want a signed 64-bit integer, got number "
       "-9.223372036854776e+18"},
      {R"({"workflow_runs":[{"id":true}]})",
       "JSON: workflow_runs[0].id: want a signed 64-bit integer, got boolean"},
      {R"({"workflow_runs":[{"title":5}]})",
       "JSON: workflow_runs[0].title: want a string, got number 5"},
      {R"({"workflow_runs":[{"status":["a"]}]})",
       "JSON: workflow_runs[0].status: want a string, got array"},
      {R"({"workflow_runs":[{"event":{}}]})",
       "JSON: workflow_runs[0].event: want a string, got object"},
      {R"({"workflow_runs":[{"prettyref":false}]})",
       "JSON: workflow_runs[0].prettyref: want a string, got boolean"},
      {R"({"workflow_runs":["run"]})", "JSON: workflow_runs[0]: want an object, got string"},
      {R"({"workflow_runs":[[]]})", "JSON: workflow_runs[0]: want an object, got array"},
      {R"({"workflow_runs":{}})", "JSON: workflow_runs: want an array, got object"},
      {R"({"workflow_runs":"none"})", "JSON: workflow_runs: want an array, got string"},
      {R"([{"id":1}])", "JSON: answer: want an object, got array"},
      {R"("text")", "JSON: answer: want an object, got string"},
      {R"(42)", "JSON: answer: want an object, got number 42"},
  };
  for (const auto& [body, error] : runCases) {
    SCOPED_TRACE(body);
    ListAnswer<WorkflowRun> runs;
    runs.keep = 1;
    Status s = decode(body, runs);
    ASSERT_TRUE(s) << body;
    EXPECT_EQ(s->message, error);
  }
  const std::pair<std::string, std::string> prCases[] = {
      {R"({"head":[]})", "JSON: head: want an object, got array"},
      {R"({"head":"main"})", "JSON: head: want an object, got string"},
      {R"({"head":{"ref":1}})", "JSON: head.ref: want a string, got number 1"},
      {R"([])", "JSON: answer: want an object, got array"},
  };
  for (const auto& [body, error] : prCases) {
    SCOPED_TRACE(body);
    PullRequestAnswer pr;
    Status s = decode(body, pr);
    ASSERT_TRUE(s) << body;
    EXPECT_EQ(s->message, error);
  }
  ListAnswer<Task> tasks;
  tasks.keep = 50;
  Status s = decode(R"({"workflow_runs":[{"id":1,"run_number":"862"}]})", tasks);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->message,
            "JSON: workflow_runs[0].run_number: want a signed 64-bit integer, got string");
}

TEST(Records, TextsAreKeptUpToTheirBoundCutBetweenCharacters) {
  const std::string bound(kMaxFieldBytes, 'n');
  const std::string e = "\xC3\xA9";
  struct Case {
    std::string name;
    std::string kept;
  };
  const Case cases[] = {
      {bound, bound},
      {bound + "x", bound},
      {std::string(kMaxFieldBytes - 1, 'n') + e, std::string(kMaxFieldBytes - 1, 'n')},
      {std::string(kMaxFieldBytes - 2, 'n') + e, std::string(kMaxFieldBytes - 2, 'n') + e},
  };
  for (const Case& c : cases) {
    ListAnswer<Task> tasks;
    Status s = decode(R"({"workflow_runs":[{"id":1,"run_number":862,"name":")" + c.name + R"("}]})",
                      tasks);
    ASSERT_FALSE(s) << s->message;
    ASSERT_EQ(tasks.workflowRuns.size(), 1u);
    EXPECT_EQ(tasks.workflowRuns.front().name, c.kept) << c.name.size();
  }
}

// As Go's decoder reads strings: what is not UTF-8 becomes U+FFFD, the rest is used.
TEST(Records, BadUtf8AndLoneSurrogatesBecomeTheReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string title;  // as it stands in the JSON text
    std::string decoded;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},
      {"\xE2\x80x", r + r + "x"},
      {"\xED\xA0\x80", r + r + r},
      {"\xC0\xAF", r + r},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {R"(\ud800)", r},
      {R"(\udc00)", r},
      {R"(x\ud800\u0041)", "x" + r + "A"},
      {R"(\ud800\ud83d\ude00)", r + "\xF0\x9F\x98\x80"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\\ud800)", "\\ud800"},  // an escaped backslash, not an escape
      {"\\\"\xFF\\\"", "\"" + r + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The other record and an ignored key carry bad bytes too: the answer is used.
    ListAnswer<WorkflowRun> runs;
    Status s =
        decode("{\"x\xFF\":\"\xFE\\udfff\",\"workflow_runs\":[{\"id\":1,\"title\":\"" + c.title +
                   "\"},{\"id\":2,\"prettyref\":\"m\xFF\",\"extra\":{\"k\":\"\\ud800\"}}]}",
               runs);
    ASSERT_FALSE(s) << s->message;
    ASSERT_EQ(runs.workflowRuns.size(), 2u);
    EXPECT_EQ(runs.workflowRuns[0].title, c.decoded);
    EXPECT_EQ(runs.workflowRuns[1].prettyRef, "m" + r);
  }
}

TEST(Records, PullListWrongKindsFailTheRequest) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {R"({"message":"x"})", "JSON: answer: want an array, got object"},
      {R"([{"number":"42"}])", "JSON: [0].number: want a signed 64-bit integer, got string"},
      {R"([{"number":1},{"number":2.5}])",
       "JSON: [1].number: want a signed 64-bit integer, got number 2.5"},
      {R"([{"head":"feat/x"}])", "JSON: [0].head: want an object, got string"},
      {R"([{"head":{"ref":1}}])", "JSON: [0].head.ref: want a string, got number 1"},
      {R"([{"title":[]}])", "JSON: [0].title: want a string, got array"},
      {R"([7])", "JSON: [0]: want an object, got number 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    PullRequestList pulls;
    Status s = decode(c.body, pulls);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->message, c.error);
  }
  PullRequestList pulls;
  ASSERT_FALSE(decode("null", pulls));
  EXPECT_TRUE(pulls.pulls.empty());
}

}  // namespace
}  // namespace tolvar
