/*
 * Compares the tables that printRuns and printTaskList write with rows spelled out byte for byte,
 * so a single blank too many fails a test. runLine and taskLine print a list of one element, check
 * the heading and return what follows it, which lets the case tables hold rows alone. The tests
 * for empty lists and for row order skip these helpers and compare the whole output.
 */
#include "ci_logs_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar {
namespace {

// The columns before the title are 6, 12, 14 and 10 wide, each followed by one blank, so a title
// starts at offset 46.
const std::string kRunHeader =
    "INDEX  STATUS       REF            EVENT      TITLE\n" + std::string(90, '-') + "\n";
const std::string kTaskHeader = "TASK_ID  STATUS       NAME\n" + std::string(60, '-') + "\n";

std::string runLine(const WorkflowRun& run) {
  StringWriter out;
  printRuns(out, {run});
  EXPECT_EQ(out.text().substr(0, kRunHeader.size()), kRunHeader);
  // Throws std::out_of_range if the output is shorter than the heading, because the EXPECT_EQ
  // above records a failure without returning.
  return out.text().substr(kRunHeader.size());
}

std::string taskLine(const Task& task) {
  StringWriter out;
  printTaskList(out, {task});
  EXPECT_EQ(out.text().substr(0, kTaskHeader.size()), kTaskHeader);
  return out.text().substr(kTaskHeader.size());
}

WorkflowRun run(int64_t index, std::string status, std::string ref, std::string event,
                std::string title) {
  WorkflowRun r;
  r.id = 1;
  r.indexInRepo = index;
  r.status = std::move(status);
  r.prettyRef = std::move(ref);
  r.event = std::move(event);
  r.title = std::move(title);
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
    WorkflowRun run;
    std::string line;
  };
  // A ref is measured and cut in bytes but padded by code points. Eight two-byte characters are 16
  // bytes, more than 14, so 13 bytes stay: six characters and half of the seventh. With the
  // ellipsis that counts as 8 code points, and 6 blanks fill the column. Titles work alike with a
  // limit of 40 bytes: 41 bytes become 39 and the ellipsis. Other columns are not cut, so a long
  // value shifts the rest of its row.
  const Case cases[] = {
      {"example", run(862, "success", "feat/very-long-branch", "push", "Fix the build"),
       "862    success      feat/very-lon" + e + " push       Fix the build\n"},
      {"ref of 14 bytes fills its column", run(1, "s", "abcdefghijklmn", "e", "t"),
       "1      s            abcdefghijklmn e          t\n"},
      {"ref of 15 bytes is cut", run(1, "s", "abcdefghijklmno", "e", "t"),
       "1      s            abcdefghijklm" + e + " e          t\n"},
      {"ref of 8 two-byte characters is cut inside the seventh",
       run(1, "s", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "e", "t"),
       "1      s            \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3" + e +
           "       e          t\n"},
      {"multi-byte ref that fits is padded by code points", run(1, "s", "\xE2\x86\x92x", "e", "t"),
       "1      s            \xE2\x86\x92x             e          t\n"},
      {"title of 40 bytes is whole", run(1, "s", "r", "e", title39 + "T"),
       "1      s            r              e          " + title39 + "T\n"},
      {"title of 41 bytes is cut", run(1, "s", "r", "e", title39 + "TU"),
       "1      s            r              e          " + title39 + e + "\n"},
      {"long status and event push the line right",
       run(1, "waiting-for-runner", "r", "pull_request_target", "t"),
       "1      waiting-for-runner r              pull_request_target t\n"},
      {"wide and negative index", run(-1234567, "s", "r", "e", "t"),
       "-1234567 s            r              e          t\n"},
      {"six-digit negative fills the column", run(-12345, "s", "r", "e", "t"),
       "-12345 s            r              e          t\n"},
      {"empty values leave blanks", run(0, "", "", "", ""),
       "0" + std::string(5 + 1 + 12 + 1 + 14 + 1 + 10 + 1, ' ') + "\n"},
      {"line breaks are written unchanged", run(2, "s", "r", "e", "two\nlines"),
       "2      s            r              e          two\nlines\n"},
      {"invalid bytes count once each", run(3, "\xFF\xFE", "r", "e", "t"),
       "3      \xFF\xFE           r              e          t\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runLine(c.run), c.line) << c.name;
}

TEST(Tables, TaskLines) {
  struct Case {
    int64_t id;
    std::string status;
    std::string name;
    std::string line;
  };
  // The id column is 8 wide, so nine digits push the row right by one. The accented status is 5
  // bytes but 3 code points, and so gets 9 blanks of padding plus the separator.
  const Case cases[] = {
      {1326, "failure", "build", "1326     failure      build\n"},
      {123456789, "s", "n", "123456789 s            n\n"},
      {-1, "\xC3\xA9t\xC3\xA9",
       "a very long task name that is never cut at all, whatever its length",
       "-1       \xC3\xA9t\xC3\xA9          "
       "a very long task name that is never cut at all, whatever its length\n"},
      {7, "", "", "7" + std::string(7 + 1 + 12 + 1, ' ') + "\n"},
  };
  for (const Case& c : cases) {
    Task t;
    t.id = c.id;
    t.status = c.status;
    t.name = c.name;
    // The number and the two texts below appear in no expected row, so a column that used them
    // would fail the comparison.
    t.runNumber = 99;
    t.headBranch = "never printed";
    t.displayTitle = "never printed";
    EXPECT_EQ(taskLine(t), c.line) << c.name;
  }
}

TEST(Tables, RowsKeepListOrder) {
  StringWriter out;
  // The indexes fall from 3 to 1, so sorting by index would change the result.
  printRuns(out, {run(3, "a", "r", "e", "x"), run(1, "b", "r", "e", "y")});
  EXPECT_EQ(out.text(), kRunHeader + "3      a            r              e          x\n" +
                            "1      b            r              e          y\n");
}

}  // namespace
}  // namespace tolvar
