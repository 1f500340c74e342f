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
      // Ignored values are passed over whatever they hold, however deep or long.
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
  const std::string cut = std::string(40, '1') + "\u2026";
  const Case cases[] = {
      // The JSON reader fails on a number beyond a double's range before anyone can
      // tell it is ignored; the message still quotes only its start.
      {"short overflow under an ignored key", R"({"x":1e999999999,"workflow_runs":[]})",
       "JSON: number overflow parsing '1e999999999'"},
      {"10 MB of digits", R"({"x":)" + digits + R"(,"workflow_runs":[]})",
       "JSON: number overflow parsing '" + cut + "'"},
      {"10 MB of digits, negative", R"({"workflow_runs":[{"id":-)" + digits + "}]}",
       "JSON: number overflow parsing '-" + std::string(39, '1') + "\u2026'"},
      {"a long string with a control character", R"({"x":")" + digits + "\x01\"}",
       "JSON: parse error at line 1, column 10485767: syntax error while parsing value - invalid "
       "string: control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"" +
           std::string(39, '1') + "\u2026'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListAnswer<WorkflowRun> answer;
    Status error = decode(c.body, answer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, c.error);
  }
}

TEST(JsonReader, EmptyOrBrokenBodyIsAnErrorNotAnEmptyList) {
  const std::pair<std::string, std::string> cases[] = {
      {"",
       "JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
      {"   \n",
       "JSON: parse error at line 2, column 1: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
      {"{",
       "JSON: parse error at line 1, column 2: syntax error while parsing object key - unexpected "
       "end of input; expected string literal"},
      {R"({"workflow_runs":[)",
       "JSON: parse error at line 1, column 19: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
      {"nul",
       "JSON: parse error at line 1, column 4: syntax error while parsing value - invalid literal; "
       "last read: 'nul'"},
      {"<html>",
       "JSON: parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
       "last read: '<'"},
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
  EXPECT_EQ(s->message,
            "JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected "
            "end of input; expected '[', '{', or a literal");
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
