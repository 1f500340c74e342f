/*
 * Checks the path of a command line from its words to the action of a command. resolve picks the
 * command and hands back the words that did not name one; parseFlags writes flag values into bound
 * variables and returns the positional words; execute is tested as the whole chain, errors and
 * help included. Suggestions and help layout are tested on the same kind of command tree. Flags
 * keep the addresses of the variables they set, so each fixture holds both together, and table
 * rows build a new command or tree where parsing or resolving could leave traces.
 */
#include "cli/parse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ci_logs.h"
#include "cli/command.h"

namespace cli {
namespace {

using Words = std::vector<std::string>;

// The parent owns the new command, and the returned reference serves to change it further. Without
// an action a command only groups others; if it has no children either, suggestions leave it out.
Command& add(Command& parent, const std::string& use, const std::string& shortDesc, bool runnable) {
  Command& child = parent.addCommand(std::make_unique<Command>(use, shortDesc));
  if (runnable)
    child.action = [](Command&, const Words&, const Streams&) { return tolvar::Status{}; };
  return child;
}

// app > grp (flags --verbose, --name, -v) > run (alias r); app > other.
struct Tree {
  // The flags of grp point at the members below, and grp and run point at commands that root owns,
  // so none of them may outlive the tree.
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
    // A shorthand is set on the flag added last, so this line must directly follow its
    // registration.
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
  // The rest keeps flags, their values and unmatched words in order, without the command names. An
  // unknown flag also takes a value if it is long or has two characters, and has no equals sign:
  // in "--x grp grp run", --x takes the first grp and the second one names the command. Longer
  // short forms such as -nx take nothing, and neither does a known bool flag, so the word after it
  // can still be a command.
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

// Below the root an unmatched word is simply left in the rest, as "grp Run" above shows; at the
// root it is an error, with close names appended when there are some. In "--x y oth", --x takes y,
// so oth is the word reported. The word run gets no suggestion, although grp has a child of that
// name.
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
  // Marking help as the help command keeps it out of the suggestions: hepl is two edits away and
  // would otherwise match.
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
  // A swap of neighbours costs two edits, so completoin still finds completion, while cmpltin
  // lacks three letters and finds nothing. The prefix rule works one way: the typed word must
  // begin the name, so kubernetes does not find kube. Two accented letters reach ci by two
  // replacements, which would be more if bytes were counted.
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
  // The empty row expects def and 7 although Values starts out empty and zero, so these come from
  // the flags' defaults. A value flag takes the next word even if it looks like a flag; a bool
  // flag takes a value only after an equals sign, which leaves false positional in "--b false". In
  // -vv=0 the first v sets true and the second sets false. The first "--" is dropped and
  // everything after it is positional.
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
    // This shorthand is one code point but two bytes, so reading a cluster byte by byte would fail
    // the rows that use it.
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
  // Words are handled from left to right, so the first row reports --bad and never gets to --n=x.
  // In a cluster the message shows only what is left from the failing letter on: -vq fails as 'q'
  // in -q, after v was accepted. An equals sign with nothing after it is read as a shorthand
  // itself, hence the error for -v=.
  const Case cases[] = {
      {{"--n=1", "--bad", "--n=x"}, "unknown flag: --bad"},
      {{"--n"}, "flag needs an argument: --n"},
      {{"-\xC3\xA9"}, "flag needs an argument: '\xC3\xA9' in -\xC3\xA9"},
      {{"-v\xC3\xA9"}, "flag needs an argument: '\xC3\xA9' in -\xC3\xA9"},
      {{"-vq"}, "unknown shorthand flag: 'q' in -q"},
      {{"-v="}, "unknown shorthand flag: '=' in -="},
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

// Binary mode keeps the bytes as stored, so line endings compare exactly. A file that cannot be
// opened gives an empty string, which then shows up as a mismatch.
std::string readGolden(const std::string& name) {
  std::ifstream in(std::string(TOLVAR_TEST_DATA_DIR) + "/help/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Widths grow with the longest child name (hidden ones too) and the longest flag;
// both count code points.
TEST(HelpLayout, PaddingSortingAndDefaults) {
  // The long text ends in blank lines, a tab and an ideographic space, so trailing white space
  // beyond ASCII is part of the case.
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
  // The quote and the newline in this default test how a string default is escaped when it is
  // shown.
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
  // The texts are built here without execute, which would attach the help flag itself. grp gets
  // none, so its usage text covers a command with no flags at all.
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
  // The spaces around each name tie the match to a list entry rather than to letters inside
  // another word.
  EXPECT_LT(usage.find("  ca "), usage.find("  cz "));
}

// The second call must change nothing: two flags remain, hop and help. Since hop already holds h,
// help is left without a shorthand.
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

// The real tree, with the logs action replaced by one that records what it saw.
struct RealTree {
  // The flags registered by registerCiCommands write into options, so a test reads there what the
  // command line set. The replaced action captures this, so the object must stay where it was
  // built.
  Command root{"tolvar", "MIRQ tolvar monorepo toolkit"};
  tolvar::LogsOptions options;
  Command* logs = nullptr;
  int ran = 0;
  tolvar::StringWriter out;
  tolvar::StringWriter err;

  RealTree() {
    tolvar::registerCiCommands(root, options);
    // Relies on ci being the first child of the root and logs the first child of ci.
    logs = root.children().front()->children().front().get();
    logs->action = [this](Command&, const Words&, const Streams&) {
      ++ran;
      return tolvar::Status{};
    };
  }
  tolvar::Status execute(const Words& words) { return cli::execute(root, words, out, err); }
};

// An empty Status means success, hence ASSERT_FALSE around execute. Each block takes a new tree,
// so values set by one line cannot pass for the defaults of the next.
TEST(Execute, FlagValuesReachTheAction) {
  {
    RealTree t;
    ASSERT_FALSE(t.execute({"ci", "logs"}));
    EXPECT_EQ(t.ran, 1);
    EXPECT_EQ(t.options.repo, "orvanel/tolvar");
    EXPECT_EQ(t.options.ns, "dev");
    EXPECT_EQ(t.options.deployment, "forgejo");
    EXPECT_EQ(t.options.container, "forgejo");
    EXPECT_EQ(t.options.logPrefix, "/data/gitea/actions_log");
    EXPECT_EQ(t.options.branch, "");
    EXPECT_EQ(t.options.pr, 0);
    EXPECT_FALSE(t.options.logs);
  }
  {
    RealTree t;
    // --pr stands before logs, yet its value reaches the options of logs: resolving steps over the
    // flag and its value and leaves both for the selected command to parse.
    ASSERT_FALSE(t.execute({"ci", "--pr", "5", "logs", "--run", "0x10", "--task=010"}));
    EXPECT_EQ(t.options.pr, 5);
    EXPECT_EQ(t.options.run, 16);
    EXPECT_EQ(t.options.task, 8);
  }
  {
    RealTree t;
    // The last --run wins. The word false after --logs is positional and leaves the flag true,
    // while --branch takes the following --logs as its text.
    ASSERT_FALSE(t.execute({"ci", "logs", "--run", "5", "--run", "7", "--logs", "false", "--pr=-5",
                            "--branch", "--logs", "--host="}));
    EXPECT_EQ(t.options.run, 7);
    EXPECT_EQ(t.options.pr, -5);
    EXPECT_TRUE(t.options.logs);
    EXPECT_EQ(t.options.branch, "--logs");
    EXPECT_EQ(t.options.host, "");
  }
  {
    RealTree t;
    // The words after "--" are positional, so pr keeps its default of 0.
    ASSERT_FALSE(t.execute({"ci", "logs", "--logs", "--logs=false", "--", "--pr", "5"}));
    EXPECT_FALSE(t.options.logs);
    EXPECT_EQ(t.options.pr, 0);
    EXPECT_EQ(t.ran, 1);
  }
}

// Asking for help on ci attaches the help flag to ci alone and runs no action. The help and
// completion commands stay in the tree afterwards, behind ci, but __complete does not appear,
// since this line was no completion request.
TEST(Execute, HelpFlagsOnlyWhereExecutedAndCompleteOnlyWhileServing) {
  RealTree t;
  ASSERT_FALSE(t.execute({"help", "ci"}));
  EXPECT_EQ(t.ran, 0);
  Command& ci = *t.root.children().front();
  EXPECT_NE(ci.findFlag("help"), nullptr);
  EXPECT_EQ(t.root.findFlag("help"), nullptr);
  EXPECT_EQ(t.logs->findFlag("help"), nullptr);
  Words names;
  for (const auto& child : t.root.children())
    names.push_back(child->name());
  EXPECT_EQ(names, (Words{"ci", "help", "completion"}));
}

TEST(Execute, ActionErrorTakesTheErrorPathAfterItsOutput) {
  RealTree t;
  t.logs->action = [](Command&, const Words&, const Streams& io) -> tolvar::Status {
    io.out.write("partial\n");
    return tolvar::Error{"boom"};
  };
  tolvar::Status failed = t.execute({"ci", "logs"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "boom");
  EXPECT_EQ(t.out.text(), "partial\n");
  // With a start position of 0, rfind can match only at the beginning, so this tests the prefix
  // without depending on the rest of the usage text.
  EXPECT_EQ(t.err.text().rfind("Error: boom\nUsage:\n  tolvar ci logs [flags]\n", 0), 0u);
  EXPECT_EQ(t.err.text().substr(t.err.text().size() - 2), "\n\n");
}

}  // namespace
}  // namespace cli
