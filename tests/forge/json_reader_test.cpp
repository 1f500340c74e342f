// The reader's rules, as the decoders of the answers meet them.
#include "json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "forge_answers.h"
#include "records.h"

namespace tolvar {
namespace {

using testing::listJson;
using testing::runJson;

// Decodes body as the client does, with no deadline.
template <class Answer>
Status decode(const std::string& body, Answer& answer) {
  return decodeAnswer(body, answer, {});
}

std::vector<int64_t> ids(const std::vector<WorkflowRun>& runs) {
  std::vector<int64_t> out;
  for (const WorkflowRun& r : runs)
    out.push_back(r.id);
  return out;
}

// A value depth levels deep: arrays, or objects of one key.
std::string nested(size_t depth, bool objects = false) {
  std::string out;
  for (size_t i = 0; i < depth; ++i)
    out += objects ? R"({"k":)" : "[";
  out += objects ? "null" : "";
  for (size_t i = 0; i < depth; ++i)
    out += objects ? '}' : ']';
  return out;
}

TEST(JsonReader, ReadsTheFirstJsonValueOnly) {
  struct Case {
    std::string body;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {listJson({runJson(1, 1, "main")}), {1}},
      {listJson({runJson(1, 1, "main")}) + " trailing garbage {", {1}},
      {listJson({runJson(1, 1, "main")}) + listJson({runJson(2, 2, "main")}), {1}},
      {"\n  " + listJson({runJson(3, 3, "main")}) + "\n", {3}},
      {R"({"workflow_runs":null})", {}},
      {R"({"total_count":0})", {}},
      {"{}", {}},
      {"null", {}},
      {R"({"workflow_runs":[null]})", {0}},
      {R"({"extra":{"deep":[1,2,{"x":"y"}]},"workflow_runs":[{"id":9,"unknown":[true]}],"z":1})",
       {9}},
      // A repeated key counts with its last value, as a whole.
      {R"({"workflow_runs":[{"id":"x"}],"workflow_runs":[{"id":2}]})", {2}},
      {R"({"workflow_runs":[{"id":1}],"workflow_runs":null})", {}},
      {R"({"workflow_runs":[{"id":1,"id":"x","id":4}]})", {4}},
      // Ignored values are passed over whatever they hold, however deep or long, numbers
      // beyond a double's range too.
      {R"({"x":1e400,"y":-1e999999999,"z":)" + std::string(10 << 20, '1') +
           R"(,"workflow_runs":[{"id":1,"w":[1e400]}]})",
       {1}},
      {R"({"x":)" + nested(1000) + R"(,"workflow_runs":[{"id":2}]})", {2}},
      {R"({"x":)" + nested(1001, true) + R"(,"workflow_runs":[{"id":3}]})", {3}},
      {R"({"workflow_runs":[{"id":4,"y":)" + nested(5000, true) + R"(}],"x":)" +
           nested((1 << 20) - 1) + "}",
       {4}},
      {R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
           R"(,"workflow_runs":[{"id":5,"y":{"z":[")" + std::string(3 << 20, '7') + R"("]}}]})",
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    ListAnswer<WorkflowRun> answer;
    Status error = decode(c.body, answer);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(ids(answer.workflowRuns), c.ids);
  }
}

TEST(JsonReader, LongTokensAreCutInErrors) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  const std::string digits(10 << 20, '1');
  const Case cases[] = {
      // Only a number beyond a double's range is quoted as written: its start.
      {"10 MB of digits, negative", R"({"workflow_runs":[{"id":-)" + digits + "}]}",
       "JSON: workflow_runs[0].id: want a signed 64-bit integer, got number -" +
           std::string(39, '1') + "\u2026"},
      {"beyond a double's range", R"({"workflow_runs":[{"id":1e400}]})",
       "JSON: workflow_runs[0].id: want a signed 64-bit integer, got number 1e400"},
      {"a long string with a control character", R"({"x":")" + digits + "\x01\"}",
       "JSON: syntax error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListAnswer<WorkflowRun> answer;
    Status error = decode(c.body, answer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, c.error);
  }
}

// A number where another kind belongs is quoted as before the reader changed: the
// shortest digits that read back, fixed notation from 1e-4 below 1e15.
TEST(JsonReader, NumbersInMessagesAreWrittenAsTheyReadBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"1e15", "1e+15"},
      {"1e16", "1e+16"},
      {"123456789012345.6", "123456789012345.6"},
      {"1234567890123456.0", "1.234567890123456e+15"},
      {"0.0001", "0.0001"},
      {"0.00012345", "0.00012345"},
      {"1e-5", "1e-05"},
      {"-0.0", "-0.0"},
      {"0.1", "0.1"},
      {"1e308", "1e+308"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"5e-324", "5e-324"},
      {"-1.5e-7", "-1.5e-07"},
      {"100000000000000000000", "1e+20"},
      {"18446744073709551615", "18446744073709551615"},
      {"-1e400", "-1e400"},
  };
  for (const auto& [number, text] : cases) {
    SCOPED_TRACE(number);
    ListAnswer<WorkflowRun> answer;
    Status s = decode(R"({"workflow_runs":[{"title":)" + number + "}]}", answer);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->message, "JSON: workflow_runs[0].title: want a string, got number " + text);
  }
}

TEST(JsonReader, EmptyOrBrokenBodyIsAnErrorNotAnEmptyList) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "JSON: incomplete JSON"},
      {"   \n", "JSON: incomplete JSON"},
      {"{", "JSON: incomplete JSON"},
      {R"({"workflow_runs":[)", "JSON: incomplete JSON"},
      {"nul", "JSON: incomplete JSON"},
      {"<html>", "JSON: syntax error"},
      {R"({"workflow_runs":[1,]})", "JSON: syntax error"},
      // Deeper than a million levels in all.
      {R"({"x":)" + nested(1 << 20) + "}", "JSON: too deep"},
      {R"({"x":)" + std::string(2 << 20, '[') + "}", "JSON: too deep"},
  };
  for (const auto& [body, error] : cases) {
    SCOPED_TRACE(body);
    ListAnswer<WorkflowRun> answer;
    Status s = decode(body, answer);
    ASSERT_TRUE(s) << body;
    EXPECT_EQ(s->message, error);
  }
  PullRequestAnswer pr;
  Status s = decode("", pr);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->message, "JSON: incomplete JSON");
}

TEST(JsonReader, BadBytesOutsideStringsAndBadKindsStillFail) {
  const std::string bodies[] = {
      "{\"workflow_runs\":[]\xFF,}",                     // outside a string: a syntax error
      R"({"workflow_runs":[{"id":"\ud800"}]})",          // mended, still a string for a number
      "{\"workflow_runs\":[{\"title\":\"\xFF\x01\"}]}",  // a raw control stays an error
  };
  for (const std::string& body : bodies) {
    ListAnswer<WorkflowRun> answer;
    EXPECT_TRUE(decode(body, answer)) << body;
  }
}

}  // namespace
}  // namespace tolvar
