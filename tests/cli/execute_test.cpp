#include "execute.h"

#include <gtest/gtest.h>

#include "cli_tree.h"
#include "command.h"
#include "io.h"

namespace cli {
namespace {

using testing::add;
using testing::Words;

// app > grp > leaf; the leaf has value and bool flags and an action that records
// what it received.
struct ExecTree {
  Command root{"app", "An app"};
  // grp and leaf point to commands held by the tree under root, so they are usable only as long as
  // this object lives.
  Command* grp = nullptr;
  Command* leaf = nullptr;
  std::string name;
  std::string path;
  int64_t count = 0;
  int64_t id = 0;
  bool on = false;
  // A counter and not a bool, so that a second run of the action on one line would show.
  int ran = 0;
  Words args;
  const Command* reached = nullptr;
  std::string calledAs;
  // The invocation's words with the flags still among them, whereas args holds what is left once
  // the flags are parsed.
  Words rawArgs;
  tolvar::StringWriter out;
  tolvar::StringWriter err;

  // The action captures this and the flags keep the addresses of the members, so an ExecTree must
  // stay where it was built: a copy's tree would still write into the original.
  ExecTree() {
    grp = &add(root, "grp", "A group", false);
    leaf = &add(*grp, "leaf", "A leaf", true);
    leaf->action = [this](const Invocation& run, const Words& received, const Streams&) {
      ++ran;
      args = received;
      reached = run.command;
      calledAs = run.calledAs;
      rawArgs = run.args;
      // An empty Status means success. One that holds an Error converts to true, which is why the
      // tests call the result "failed".
      return tolvar::Status{};
    };
    leaf->stringFlag(&name, "name", "def", "a name");
    leaf->stringFlag(&path, "path", "/x", "a path");
    leaf->intFlag(&count, "count", 0, "a count");
    leaf->intFlag(&id, "id", 0, "an id");
    leaf->boolFlag(&on, "on", false, "switch");
  }
  // The cli:: is needed: inside the class a plain execute would find this member and not the free
  // function.
  tolvar::Status execute(const Words& words) { return cli::execute(root, words, out, err); }
};

TEST(Execute, FlagValuesReachTheAction) {
  struct Case {
    Words words;
    std::string name;
    std::string path;
    int64_t count;
    int64_t id;
    bool on;
    Words args;
  };
  // The prefix picks the base of an integer: 0x10 gives 16 and 010 gives 8. Of a repeated flag the
  // last value wins, so --id 5 --id 7 ends at 7. --name takes the next word even if it looks like
  // a flag, here "--on". A bool flag takes a value only through "=", so "--on false" switches on
  // and leaves "false" as an argument. -h=false turns help off, and the action runs.
  const Case cases[] = {
      {{"grp", "leaf"}, "def", "/x", 0, 0, false, {}},
      // A flag before the leaf's name is passed on to the leaf with its value.
      {{"grp", "--count", "5", "leaf", "--id", "0x10"}, "def", "/x", 5, 16, false, {}},
      {{"grp", "--count", "5", "leaf", "--id=010"}, "def", "/x", 5, 8, false, {}},
      {{"grp", "leaf", "--id", "5", "--id", "7", "--on", "false", "--count=-5", "--name", "--on",
        "--path="},
       "--on",
       "",
       -5,
       7,
       true,
       {"false"}},
      {{"grp", "leaf", "--on", "--on=false", "--", "--count", "5"},
       "def",
       "/x",
       0,
       0,
       false,
       {"--count", "5"}},
      {{"grp", "leaf", "-h=false", "extra"}, "def", "/x", 0, 0, false, {"extra"}},
  };
  for (const Case& c : cases) {
    ExecTree t;
    const std::string line = ::testing::PrintToString(c.words);
    tolvar::Status failed = t.execute(c.words);
    // The streamed text is evaluated only when the assertion fails, which is just when there is an
    // Error to read the message from.
    ASSERT_FALSE(failed) << line << ": " << failed->message;
    EXPECT_EQ(t.ran, 1) << line;
    EXPECT_EQ(t.name, c.name) << line;
    EXPECT_EQ(t.path, c.path) << line;
    EXPECT_EQ(t.count, c.count) << line;
    EXPECT_EQ(t.id, c.id) << line;
    EXPECT_EQ(t.on, c.on) << line;
    EXPECT_EQ(t.args, c.args) << line;
    EXPECT_EQ(t.reached, t.leaf) << line;
    EXPECT_EQ(t.calledAs, "leaf") << line;
    EXPECT_EQ(t.out.text(), "") << line;
    EXPECT_EQ(t.err.text(), "") << line;
  }
}

// The invocation holds the words after the command path, flags included.
TEST(Execute, TheActionSeesTheInvocation) {
  ExecTree t;
  ASSERT_FALSE(t.execute({"grp", "--count", "5", "leaf", "--id", "0x10", "x"}));
  // Only the words that name commands are removed. --count 5 stood before leaf and stays in front,
  // and 0x10 is still as typed.
  EXPECT_EQ(t.rawArgs, (Words{"--count", "5", "--id", "0x10", "x"}));
  EXPECT_EQ(t.args, (Words{"x"}));
  EXPECT_EQ(t.calledAs, "leaf");
}

// The usage of app > grp, whose one child is leaf.
constexpr const char* kGrpUsage =
    "Usage:\n"
    "  app grp [command]\n"
    "\n"
    "Available Commands:\n"
    "  leaf        A leaf\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for grp\n"
    "\n"
    "Use \"app grp [command] --help\" for more information about a command.\n";

// `help` shows a command with its help flag; the root's usage after an unknown
// topic has none, and __complete is no topic, as it is there only while it serves.
TEST(Execute, TheHelpCommand) {
  const std::string grpHelp = std::string("A group\n\n") + kGrpUsage;
  const std::string rootUsage =
      "Usage:\n"
      "  app [command]\n"
      "\n"
      "Available Commands:\n"
      "  completion  Generate the autocompletion script for the specified shell\n"
      "  grp         A group\n"
      "  help        Help about any command\n"
      "\n"
      "Use \"app [command] --help\" for more information about a command.\n";
  struct Case {
    Words words;
    std::string out = {};
    std::string err = {};
  };
  const Case cases[] = {
      {.words = {"help", "grp"}, .out = grpHelp},
      {.words = {"help", "grp", "nothing"}, .out = grpHelp},
      {.words = {"help", "nothing"}, .err = "Unknown help topic [`nothing`]\n" + rootUsage},
      {.words = {"help", "__complete"}, .err = "Unknown help topic [`__complete`]\n" + rootUsage},
  };
  for (const Case& c : cases) {
    ExecTree t;
    const std::string line = ::testing::PrintToString(c.words);
    ASSERT_FALSE(t.execute(c.words)) << line;
    EXPECT_EQ(t.out.text(), c.out) << line;
    EXPECT_EQ(t.err.text(), c.err) << line;
    EXPECT_EQ(t.ran, 0) << line;
  }
}

// Runs read the tree and leave it as it was, so that one tree serves any number
// of them alike.
TEST(Execute, LeavesTheTreeAsItWas) {
  ExecTree t;
  const std::vector<Words> lines = {
      {"help", "grp"}, {"__complete", "grp", ""}, {"grp", "leaf", "--on"}, {"grp", "-h"},
      {"nothing"},
  };
  // The first round records what each line prints, the second must print the same. The last line,
  // an unknown command, puts a failing run between the others.
  std::vector<std::string> first;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < lines.size(); ++i) {
      // The writers collect text across runs, so without clearing them the second round would also
      // hold the output of the first.
      t.out.clear();
      t.err.clear();
      (void)t.execute(lines[i]);
      const std::string seen = t.out.text() + "|" + t.err.text();
      if (round == 0)
        first.push_back(seen);
      else
        EXPECT_EQ(seen, first[i]) << ::testing::PrintToString(lines[i]);
    }
  }
  ASSERT_EQ(t.root.children().size(), 1u);
  EXPECT_EQ(t.root.children().front().get(), t.grp);
  // The runs with help and -h must not leave a help flag behind on the commands.
  EXPECT_TRUE(t.root.flags().empty());
  EXPECT_TRUE(t.grp->flags().empty());
  EXPECT_EQ(t.leaf->flags().size(), 5u);
}

// Flags are sorted by name with help among them, and those without a shorthand are indented to
// line up. A default is shown for the two strings but not for a 0 or a false.
constexpr const char* kLeafUsage =
    "Usage:\n"
    "  app grp leaf [flags]\n"
    "\n"
    "Flags:\n"
    "      --count int     a count\n"
    "  -h, --help          help for leaf\n"
    "      --id int        an id\n"
    "      --name string   a name (default \"def\")\n"
    "      --on            switch\n"
    "      --path string   a path (default \"/x\")\n";

TEST(Execute, ActionErrorTakesTheErrorPathAfterItsOutput) {
  ExecTree t;
  // Replaces the recording action, so ran and the other recorded fields stay untouched in this
  // test.
  t.leaf->action = [](const Invocation&, const Words&, const Streams& io) -> tolvar::Status {
    io.out.write("partial\n");
    return tolvar::Error{"boom"};
  };
  tolvar::Status failed = t.execute({"grp", "leaf"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "boom");
  EXPECT_EQ(t.out.text(), "partial\n");
  // err gets the message, the usage of the command reached and one more newline; what the action
  // wrote before it failed stays on out.
  EXPECT_EQ(t.err.text(), std::string("Error: boom\n") + kLeafUsage + "\n");
}

// The help flag's "=" forms fail like any bool flag given a bad value, on the
// usage of the command they reach, wherever they stand.
TEST(Execute, HelpShorthandWithAnEmptyValueTakesTheErrorPath) {
  const std::string message =
      "invalid argument \"\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"\": invalid "
      "syntax";
  struct Case {
    Words words;
    std::string usage;
  };
  // In -hh= the second h gets the empty value, and the error wins over the help the first h asks
  // for. In "-h= grp" the "=" keeps -h from taking grp as its value, so the line reaches grp and
  // the error shows grp's usage, not the root's.
  const Case cases[] = {
      {{"grp", "leaf", "-h="}, kLeafUsage},
      {{"grp", "leaf", "-hh="}, kLeafUsage},
      {{"grp", "leaf", "--help="}, kLeafUsage},
      {{"grp", "-h=", "leaf"}, kLeafUsage},
      {{"-h=", "grp"}, kGrpUsage},
      {{"grp", "-h="}, kGrpUsage},
  };
  for (const Case& c : cases) {
    ExecTree t;
    const std::string line = ::testing::PrintToString(c.words);
    tolvar::Status failed = t.execute(c.words);
    ASSERT_TRUE(failed) << line;
    EXPECT_EQ(failed->message, message) << line;
    EXPECT_EQ(t.out.text(), "") << line;
    EXPECT_EQ(t.err.text(), "Error: " + message + "\n" + c.usage + "\n") << line;
    EXPECT_EQ(t.ran, 0) << line;
  }
}

}  // namespace
}  // namespace cli
