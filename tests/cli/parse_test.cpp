#include "parse.h"

#include <gtest/gtest.h>

#include "command.h"
#include "execute.h"
#include "help.h"
#include "io.h"
#include "test_data.h"

namespace cli {
namespace {

using Words = std::vector<std::string>;

Command& add(Command& parent, const std::string& use, const std::string& shortDesc, bool runnable) {
  Command& child = parent.addCommand(std::make_unique<Command>(use, shortDesc));
  if (runnable)
    child.action = [](Command&, const Words&, const Streams&) { return tolvar::Status{}; };
  return child;
}

// app > grp (flags --verbose, --name, -v) > run (alias r); app > other.
struct Tree {
  Command root{"app", "An app"};
  bool verbose = false;
  bool v = false;
  std::string name;
  Command* grp = nullptr;
  Command* run = nullptr;

  Tree() {
    grp = &add(root, "grp", "A group", false);
    grp->boolFlag(&verbose, "verbose", false, "talk");
    grp->stringFlag(&name, "name", "", "a name");
    grp->boolFlag(&v, "vee", false, "short v");
    grp->flags().back().shorthand = "v";
    run = &add(*grp, "run", "Runs", true);
    run->aliases = {"r"};
    add(root, "other", "Other", true);
  }
};

TEST(Resolve, FollowsNamesAndSkipsFlagValues) {
  struct Case {
    Words words;
    std::string path;
    Words rest;
  };
  const Case cases[] = {
      {{}, "app", {}},
      {{"grp", "run"}, "app grp run", {}},
      {{"grp", "r", "x"}, "app grp run", {"x"}},
      {{"grp", "--verbose", "run"}, "app grp run", {"--verbose"}},
      {{"grp", "-v", "run"}, "app grp run", {"-v"}},
      {{"grp", "--name", "x", "run"}, "app grp run", {"--name", "x"}},
      {{"grp", "--name=x", "run"}, "app grp run", {"--name=x"}},
      // A flag with one word after it takes that word, and the search ends.
      {{"grp", "--name", "run"}, "app grp", {"--name", "run"}},
      {{"grp", "--name", "run", "run"}, "app grp run", {"--name", "run"}},
      {{"grp", "-n", "x", "run"}, "app grp run", {"-n", "x"}},
      {{"grp", "-nx", "run"}, "app grp run", {"-nx"}},
      // Two characters are two code points: -é takes a value, -éx does not.
      {{"grp", "-\xC3\xA9", "x", "run"}, "app grp run", {"-\xC3\xA9", "x"}},
      {{"grp", "-\xC3\xA9x", "run"}, "app grp run", {"-\xC3\xA9x"}},
      {{"grp", "-=", "run"}, "app grp run", {"-="}},
      // "=" makes a flag stand alone, also with nothing after it.
      {{"grp", "-v=", "run"}, "app grp run", {"-v="}},
      {{"grp", "-h=", "run"}, "app grp run", {"-h="}},
      {{"-h=", "grp"}, "app grp", {"-h="}},
      // No help flag yet during resolution: -h takes the next word.
      {{"-h", "grp"}, "app", {"-h", "grp"}},
      {{"grp", "", "run"}, "app grp run", {""}},
      {{"grp", "--", "run"}, "app grp", {"--", "run"}},
      {{"grp", "Run"}, "app grp", {"Run"}},
      {{"grp", "ru"}, "app grp", {"ru"}},
      {{"--x", "grp", "grp", "run"}, "app grp run", {"--x", "grp"}},
      {{"-x", "grp"}, "app", {"-x", "grp"}},
      {{"--", "nothing"}, "app", {"--", "nothing"}},
  };
  for (const Case& c : cases) {
    Tree t;
    tolvar::Result<Resolved> r = resolve(t.root, c.words);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message;
    EXPECT_EQ(r->command->commandPath(), c.path);
    EXPECT_EQ(r->rest, c.rest) << c.path;
  }
}

TEST(Resolve, FailsOnlyAtTheRoot) {
  struct Case {
    Words words;
    std::string message;
  };
  const Case cases[] = {
      {{"GRP"}, "unknown command \"GRP\" for \"app\"\n\nDid you mean this?\n\tgrp\n"},
      {{"run"}, "unknown command \"run\" for \"app\""},
      {{"--x", "y", "oth"}, "unknown command \"oth\" for \"app\"\n\nDid you mean this?\n\tother\n"},
      {{"\xFF"}, "unknown command \"\\xff\" for \"app\""},
  };
  for (const Case& c : cases) {
    Tree t;
    tolvar::Result<Resolved> r = resolve(t.root, c.words);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(Suggestions, DistanceTwoOrPrefixIgnoringCaseInRegistrationOrder) {
  Command root("app", "");
  add(root, "ci", "", true);
  Command& help = add(root, "help", "", true);
  root.helpCommand = &help;
  add(root, "completion", "", true);
  add(root, "__complete", "", true).hidden = true;
  add(root, "lonely", "", false);            // no action, no children: not listed
  add(root, "\xC3\xA9t\xC3\xA9", "", true);  // été
  add(root, "kube", "", true);

  struct Case {
    std::string word;
    Words names;
  };
  const Case cases[] = {
      {"cx", {"ci"}},
      {"c", {"ci", "completion"}},
      {"CI", {"ci"}},
      {"COMPL", {"completion"}},
      {"completoin", {"completion"}},
      {"complet", {"completion"}},
      {"cmpletin", {"completion"}},
      {"cmpltin", {}},
      {"hepl", {}},
      {"help", {}},
      {"__complet", {}},
      {"lonely", {}},
      {"\xC3\x89T\xC3\x89", {"\xC3\xA9t\xC3\xA9"}},       // ÉTÉ
      {"\xC3\xA9\xC3\xA9", {"ci", "\xC3\xA9t\xC3\xA9"}},  // two code points, not four bytes
      {"\xE2\x84\xAA"
       "ube",
       {"kube"}},  // Kelvin sign lowers to k
      {"kubernetes", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(suggestionsFor(root, c.word), c.names) << c.word;
}

TEST(ParseFlags, SetsVariablesAndReturnsPositionalWords) {
  struct Values {
    std::string s;
    int64_t n = 0;
    bool b = false;
    bool v = false;
    std::string e;
  };
  struct Case {
    Words words;
    Words positional;
    std::string s;
    int64_t n;
    bool b;
    bool v;
    std::string e;
  };
  const Case cases[] = {
      {{}, {}, "def", 7, false, false, ""},
      {{"a", "--s", "x", "b", "--n=3"}, {"a", "b"}, "x", 3, false, false, ""},
      {{"--s", "--b", "--n", "-4"}, {}, "--b", -4, false, false, ""},
      {{"--s="}, {}, "", 7, false, false, ""},
      {{"--s=a=b"}, {}, "a=b", 7, false, false, ""},
      {{"--n", "1", "--n", "2"}, {}, "def", 2, false, false, ""},
      {{"--b", "false"}, {"false"}, "def", 7, true, false, ""},
      {{"--b", "--b=F"}, {}, "def", 7, false, false, ""},
      {{"-v"}, {}, "def", 7, false, true, ""},
      {{"-vv=0"}, {}, "def", 7, false, false, ""},
      {{"-\xC3\xA9val"}, {}, "def", 7, false, false, "val"},
      {{"-v\xC3\xA9", "w"}, {}, "def", 7, false, true, "w"},
      {{"-\xC3\xA9=x=y"}, {}, "def", 7, false, false, "x=y"},
      {{"-\xC3\xA9x", "-\xC3\xA9="}, {}, "def", 7, false, false, ""},
      {{"-v\xC3\xA9="}, {}, "def", 7, false, true, ""},
      {{"-", "", "x", "--", "--n", "9", "-v"},
       {"-", "", "x", "--n", "9", "-v"},
       "def",
       7,
       false,
       false,
       ""},
  };
  for (const Case& c : cases) {
    Command cmd("cmd", "");
    Values got;
    cmd.stringFlag(&got.s, "s", "def", "");
    cmd.intFlag(&got.n, "n", 7, "");
    cmd.boolFlag(&got.b, "b", false, "");
    cmd.boolFlag(&got.v, "vee", false, "");
    cmd.flags().back().shorthand = "v";
    cmd.stringFlag(&got.e, "elan", "", "");
    cmd.flags().back().shorthand = "\xC3\xA9";
    tolvar::Result<Words> positional = parseFlags(cmd, c.words);
    ASSERT_TRUE(positional.ok()) << positional.error().message;
    EXPECT_EQ(*positional, c.positional);
    EXPECT_EQ(got.s, c.s);
    EXPECT_EQ(got.n, c.n);
    EXPECT_EQ(got.b, c.b);
    EXPECT_EQ(got.v, c.v);
    EXPECT_EQ(got.e, c.e);
  }
}

TEST(ParseFlags, StopsAtTheFirstFailingWord) {
  struct Case {
    Words words;
    std::string message;
  };
  const Case cases[] = {
      {{"--n=1", "--bad", "--n=x"}, "unknown flag: --bad"},
      {{"--n"}, "flag needs an argument: --n"},
      {{"-\xC3\xA9"}, "flag needs an argument: '\xC3\xA9' in -\xC3\xA9"},
      {{"-v\xC3\xA9"}, "flag needs an argument: '\xC3\xA9' in -\xC3\xA9"},
      {{"-vq"}, "unknown shorthand flag: 'q' in -q"},
      // "=" after a letter gives it the rest of the word, even when that is empty.
      {{"-v="},
       "invalid argument \"\" for \"-v, --vee\" flag: strconv.ParseBool: parsing \"\": invalid "
       "syntax"},
      {{"-vv="},
       "invalid argument \"\" for \"-v, --vee\" flag: strconv.ParseBool: parsing \"\": invalid "
       "syntax"},
      {{"-v=", "--bad"},
       "invalid argument \"\" for \"-v, --vee\" flag: strconv.ParseBool: parsing \"\": invalid "
       "syntax"},
      {{"-=", "--bad"}, "unknown shorthand flag: '=' in -="},
      {{"-v=maybe"},
       "invalid argument \"maybe\" for \"-v, --vee\" flag: strconv.ParseBool: parsing "
       "\"maybe\": invalid syntax"},
      {{"---"}, "bad flag syntax: ---"},
      {{"--="}, "bad flag syntax: --="},
      {{"--n", "1x"},
       "invalid argument \"1x\" for \"--n\" flag: strconv.ParseInt: parsing \"1x\": invalid "
       "syntax"},
  };
  for (const Case& c : cases) {
    Command cmd("cmd", "");
    int64_t n = 0;
    bool v = false;
    std::string e;
    cmd.intFlag(&n, "n", 0, "");
    cmd.boolFlag(&v, "vee", false, "");
    cmd.flags().back().shorthand = "v";
    cmd.stringFlag(&e, "elan", "", "");
    cmd.flags().back().shorthand = "\xC3\xA9";
    tolvar::Result<Words> positional = parseFlags(cmd, c.words);
    ASSERT_FALSE(positional.ok()) << c.message;
    EXPECT_EQ(positional.error().message, c.message);
    if (c.words.front() == "--n=1") {
      EXPECT_EQ(n, 1) << "flags before the failing word stay set";
    }
  }
}

std::string readGolden(const std::string& name) {
  return tolvar::testing::readTestData("help/" + name);
}

// Widths grow with the longest child name (hidden ones too) and the longest flag;
// both count code points.
TEST(HelpLayout, PaddingSortingAndDefaults) {
  Command root("tool", "A tool", "Tool that does things.\n\n \t\xE3\x80\x80\n");
  add(root, "zeta", "Last by name", true);
  Command& grp = add(root, "grp", "A group", false);
  add(grp, "leaf", "A leaf", true);
  add(root, "empty", "Not listed: no action, no children", false);
  add(root, "a-very-long-hidden-command", "Hidden", true).hidden = true;
  Command& leaf = add(root, "deploy [flags] <file>", "Deploys", true);

  std::string s, q, m, hidden, e;
  int64_t count = 0, zero = 0;
  bool verbose = false, quiet = false;
  leaf.stringFlag(&s, "name", "x\"y\n", "the name");
  leaf.intFlag(&count, "count", -5, "how many");
  leaf.intFlag(&zero, "zero", 0, "nothing by default");
  leaf.boolFlag(&verbose, "verbose", true, "talk");
  leaf.boolFlag(&quiet, "quiet", false, "");
  leaf.stringFlag(&m, "multi", "", "first line\nsecond line");
  leaf.stringFlag(&hidden, "internal", "", "never shown");
  leaf.flags().back().hidden = true;
  leaf.stringFlag(&e, "elan", "", "accented shorthand");
  leaf.flags().back().shorthand = "\xC3\xA9";
  attachHelpFlag(leaf);
  attachHelpFlag(root);

  EXPECT_EQ(helpText(root), readGolden("layout_root.txt"));
  EXPECT_EQ(helpText(leaf), readGolden("layout_leaf.txt"));
  EXPECT_EQ(usageText(grp), readGolden("layout_group_usage.txt"));
}

TEST(HelpLayout, ListsChildrenByNameButSuggestsInRegistrationOrder) {
  Command root("app", "");
  add(root, "cz", "", true);
  add(root, "ca", "", true);
  EXPECT_EQ(suggestionsFor(root, "c"), (Words{"cz", "ca"}));
  const std::string usage = usageText(root);
  EXPECT_LT(usage.find("  ca "), usage.find("  cz "));
}

TEST(HelpFlag, AttachedOnceWithShorthandUnlessTaken) {
  Command cmd("cmd", "");
  bool other = false;
  cmd.boolFlag(&other, "hop", false, "");
  cmd.flags().back().shorthand = "h";
  attachHelpFlag(cmd);
  attachHelpFlag(cmd);
  ASSERT_EQ(cmd.flags().size(), 2u);
  EXPECT_EQ(cmd.flags()[1].name, "help");
  EXPECT_EQ(cmd.flags()[1].shorthand, "");
  EXPECT_EQ(cmd.flags()[1].usage, "help for cmd");
}

// app > grp > leaf; the leaf has value and bool flags and an action that records
// what it received.
struct ExecTree {
  Command root{"app", "An app"};
  Command* grp = nullptr;
  Command* leaf = nullptr;
  std::string name;
  std::string path;
  int64_t count = 0;
  int64_t id = 0;
  bool on = false;
  int ran = 0;
  Words args;
  tolvar::StringWriter out;
  tolvar::StringWriter err;

  ExecTree() {
    grp = &add(root, "grp", "A group", false);
    leaf = &add(*grp, "leaf", "A leaf", true);
    leaf->action = [this](Command&, const Words& received, const Streams&) {
      ++ran;
      args = received;
      return tolvar::Status{};
    };
    leaf->stringFlag(&name, "name", "def", "a name");
    leaf->stringFlag(&path, "path", "/x", "a path");
    leaf->intFlag(&count, "count", 0, "a count");
    leaf->intFlag(&id, "id", 0, "an id");
    leaf->boolFlag(&on, "on", false, "switch");
  }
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
    ASSERT_FALSE(failed) << line << ": " << failed->message;
    EXPECT_EQ(t.ran, 1) << line;
    EXPECT_EQ(t.name, c.name) << line;
    EXPECT_EQ(t.path, c.path) << line;
    EXPECT_EQ(t.count, c.count) << line;
    EXPECT_EQ(t.id, c.id) << line;
    EXPECT_EQ(t.on, c.on) << line;
    EXPECT_EQ(t.args, c.args) << line;
    EXPECT_EQ(t.out.text(), "") << line;
    EXPECT_EQ(t.err.text(), "") << line;
  }
}

TEST(Execute, HelpFlagsOnlyWhereExecutedAndCompleteOnlyWhileServing) {
  ExecTree t;
  ASSERT_FALSE(t.execute({"help", "grp"}));
  EXPECT_EQ(t.ran, 0);
  EXPECT_EQ(t.out.text().rfind("A group\n\nUsage:\n  app grp [command]\n", 0), 0u) << t.out.text();
  EXPECT_NE(t.grp->findFlag("help"), nullptr);
  EXPECT_EQ(t.root.findFlag("help"), nullptr);
  EXPECT_EQ(t.leaf->findFlag("help"), nullptr);
  Words names;
  for (const auto& child : t.root.children())
    names.push_back(child->name());
  EXPECT_EQ(names, (Words{"grp", "help", "completion"}));
}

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
  t.leaf->action = [](Command&, const Words&, const Streams& io) -> tolvar::Status {
    io.out.write("partial\n");
    return tolvar::Error{"boom"};
  };
  tolvar::Status failed = t.execute({"grp", "leaf"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "boom");
  EXPECT_EQ(t.out.text(), "partial\n");
  EXPECT_EQ(t.err.text(), std::string("Error: boom\n") + kLeafUsage + "\n");
}

// The help flag's "=" forms fail like any bool flag given a bad value, on the
// usage of the command they reach, wherever they stand.
TEST(Execute, HelpShorthandWithAnEmptyValueTakesTheErrorPath) {
  const std::string message =
      "invalid argument \"\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"\": invalid "
      "syntax";
  const std::string grpUsage =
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
  struct Case {
    Words words;
    std::string usage;
  };
  const Case cases[] = {
      {{"grp", "leaf", "-h="}, kLeafUsage},
      {{"grp", "leaf", "-hh="}, kLeafUsage},
      {{"grp", "leaf", "--help="}, kLeafUsage},
      {{"grp", "-h=", "leaf"}, kLeafUsage},
      {{"-h=", "grp"}, grpUsage},
      {{"grp", "-h="}, grpUsage},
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

TEST(ClassifyWord, OneReadingForResolutionAndCompletion) {
  Tree t;
  struct Case {
    std::string word;
    WordKind kind;
    const char* flag;  // the flag a TakesNext word names, if any
  };
  const Case before[] = {
      {"--", WordKind::EndOfFlags, nullptr},    {"", WordKind::Alone, nullptr},
      {"-", WordKind::Alone, nullptr},          {"run", WordKind::Name, nullptr},
      {"--verbose", WordKind::Alone, nullptr},  {"--name", WordKind::TakesNext, "name"},
      {"--nope", WordKind::TakesNext, nullptr}, {"--name=x", WordKind::Alone, nullptr},
      {"-v", WordKind::Alone, nullptr},         {"-vx", WordKind::Alone, nullptr},
      {"-n", WordKind::TakesNext, nullptr},     {"-\xC3\xA9", WordKind::TakesNext, nullptr},
      {"-h", WordKind::TakesNext, nullptr},     {"--help", WordKind::TakesNext, nullptr},
      {"-h=", WordKind::Alone, nullptr},
  };
  for (const Case& c : before) {
    const WordRole role = classifyWord(*t.grp, c.word);
    EXPECT_EQ(role.kind, c.kind) << c.word;
    EXPECT_EQ(role.flag == nullptr ? "" : role.flag->name, c.flag ? c.flag : "") << c.word;
  }
  // Once the help flag is attached, -h and --help are bool flags like the others.
  attachHelpFlag(*t.grp);
  EXPECT_EQ(classifyWord(*t.grp, "-h").kind, WordKind::Alone);
  EXPECT_EQ(classifyWord(*t.grp, "--help").kind, WordKind::Alone);
}

}  // namespace
}  // namespace cli
