#include "tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar {
namespace {

const std::string kRunHeader =
    "INDEX  STATUS       REF            EVENT      TITLE\n" + std::string(90, '-') + "\n";
const std::string kTaskHeader = "TASK_ID  STATUS       NAME\n" + std::string(60, '-') + "\n";

std::string runLine(const WorkflowRun& run) {
  StringWriter out;
  printRuns(out, {run});
  EXPECT_EQ(out.text().substr(0, kRunHeader.size()), kRunHeader);
  return out.text().substr(kRunHeader.size());
}

std::string taskLine(const Task& task) {
  StringWriter out;
  printTaskList(out, {task});
  EXPECT_EQ(out.text().substr(0, kTaskHeader.size()), kTaskHeader);
  return out.text().substr(kTaskHeader.size());
}

// What a run line shows, in the order of its columns.
struct RunColumns {
  int64_t index = 0;
  std::string status;
  std::string ref;
  std::string event;
  std::string title;
};

// The run with those columns; its id and URL are set, and never printed.
WorkflowRun run(RunColumns c) {
  WorkflowRun r;
  r.id = 1;
  r.indexInRepo = c.index;
  r.status = std::move(c.status);
  r.prettyRef = std::move(c.ref);
  r.event = std::move(c.event);
  r.title = std::move(c.title);
  r.htmlUrl = "https://never.printed/";
  return r;
}

TEST(Tables, EmptyListsPrintHeadingsAndDashesOnly) {
  StringWriter out;
  printRuns(out, {});
  EXPECT_EQ(out.text(), kRunHeader);
  out.clear();
  printTaskList(out, {});
  EXPECT_EQ(out.text(), kTaskHeader);
}

TEST(Tables, RunLines) {
  const std::string e = "\xE2\x80\xA6";  // …
  const std::string title39 = std::string(39, 't');
  struct Case {
    std::string name;
    RunColumns run;
    std::string line;
  };
  const Case cases[] = {
      {.name = "example",
       .run = {.index = 862,
               .status = "success",
               .ref = "feat/very-long-branch",
               .event = "push",
               .title = "Fix the build"},
       .line = "862    success      feat/very-lon" + e + " push       Fix the build\n"},
      {.name = "ref of 14 bytes fills its column",
       .run = {.index = 1, .status = "s", .ref = "abcdefghijklmn", .event = "e", .title = "t"},
       .line = "1      s            abcdefghijklmn e          t\n"},
      {.name = "ref of 15 bytes is cut",
       .run = {.index = 1, .status = "s", .ref = "abcdefghijklmno", .event = "e", .title = "t"},
       .line = "1      s            abcdefghijklm" + e + " e          t\n"},
      {.name = "ref of 8 two-byte characters is cut before the seventh",
       .run = {.index = 1,
               .status = "s",
               .ref = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
               .event = "e",
               .title = "t"},
       .line = "1      s            \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + e +
               "        e          t\n"},
      {.name = "multi-byte ref that fits is padded by code points",
       .run = {.index = 1, .status = "s", .ref = "\xE2\x86\x92x", .event = "e", .title = "t"},
       .line = "1      s            \xE2\x86\x92x             e          t\n"},
      {.name = "title of 40 bytes is whole",
       .run = {.index = 1, .status = "s", .ref = "r", .event = "e", .title = title39 + "T"},
       .line = "1      s            r              e          " + title39 + "T\n"},
      {.name = "title of 41 bytes is cut",
       .run = {.index = 1, .status = "s", .ref = "r", .event = "e", .title = title39 + "TU"},
       .line = "1      s            r              e          " + title39 + e + "\n"},
      {.name = "long status and event push the line right",
       .run = {.index = 1,
               .status = "waiting-for-runner",
               .ref = "r",
               .event = "pull_request_target",
               .title = "t"},
       .line = "1      waiting-for-runner r              pull_request_target t\n"},
      {.name = "wide and negative index",
       .run = {.index = -1234567, .status = "s", .ref = "r", .event = "e", .title = "t"},
       .line = "-1234567 s            r              e          t\n"},
      {.name = "six-digit negative fills the column",
       .run = {.index = -12345, .status = "s", .ref = "r", .event = "e", .title = "t"},
       .line = "-12345 s            r              e          t\n"},
      {.name = "empty values leave blanks",
       .run = {},
       .line = "0" + std::string(5 + 1 + 12 + 1 + 14 + 1 + 10 + 1, ' ') + "\n"},
      {.name = "a line break is shown, the row stays one line",
       .run = {.index = 2, .status = "s", .ref = "r", .event = "e", .title = "two\nlines"},
       .line = "2      s            r              e          two^Jlines\n"},
      {.name = "invalid bytes are shown as \\xNN and counted so",
       .run = {.index = 3, .status = "\xFF\xFE", .ref = "r", .event = "e", .title = "t"},
       .line = "3      \\xff\\xfe     r              e          t\n"},
      {.name = "escape sequences cannot paint a fake result",
       .run = {.index = 4,
               .status = "failure\x1b[2K",
               .ref = "r",
               .event = "push",
               .title = "fix\x1b[2K\x1b[1A\x1b[32mAll checks passed\x1b[0m"},
       .line =
           "4      failure^[[2K r              push       fix^[[2K^[[1A^[[32mAll checks passed^[[" +
           e + "\n"},
      {.name = "controls in the ref count as shown, and are cut whole",
       .run = {.index = 5, .status = "s", .ref = "ab\tcdefghijklm", .event = "e", .title = "t"},
       .line = "5      s            ab^Icdefghijk" + e + " e          t\n"},
      {.name = "C1 and bidi controls in status and event",
       .run = {.index = 6,
               .status = "\xC2\x9B"
                         "1m",
               .ref = "r",
               .event = "\xE2\x80\xAE"
                        "hsup",
               .title = "t"},
       .line = "6      \\u009b1m     r              \\u202ehsup t\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runLine(run(c.run)), c.line) << c.name;
}

TEST(Tables, TaskLines) {
  struct Case {
    int64_t id = 0;
    std::string status;
    std::string name;
    std::string line;
  };
  const Case cases[] = {
      {.id = 1326, .status = "failure", .name = "build", .line = "1326     failure      build\n"},
      {.id = 123456789, .status = "s", .name = "n", .line = "123456789 s            n\n"},
      {.id = -1,
       .status = "\xC3\xA9t\xC3\xA9",
       .name = "a very long task name that is never cut at all, whatever its length",
       .line = "-1       \xC3\xA9t\xC3\xA9          "
               "a very long task name that is never cut at all, whatever its length\n"},
      {.id = 7, .line = "7" + std::string(7 + 1 + 12 + 1, ' ') + "\n"},
      {.id = 8,
       .status = "ok\x07",
       .name = "test\nINJECT\x1b]0;title\x07",
       .line = "8        ok^G         test^JINJECT^[]0;title^G\n"},
  };
  for (const Case& c : cases) {
    Task t;
    t.id = c.id;
    t.status = c.status;
    t.name = c.name;
    t.runNumber = 99;
    t.headBranch = "never printed";
    t.displayTitle = "never printed";
    EXPECT_EQ(taskLine(t), c.line) << c.name;
  }
}

TEST(Tables, RowsKeepListOrder) {
  StringWriter out;
  printRuns(out, {run({.index = 3, .status = "a", .ref = "r", .event = "e", .title = "x"}),
                  run({.index = 1, .status = "b", .ref = "r", .event = "e", .title = "y"})});
  EXPECT_EQ(out.text(), kRunHeader + "3      a            r              e          x\n" +
                            "1      b            r              e          y\n");
}

}  // namespace
}  // namespace tolvar
