#include "parse.h"

#include <gtest/gtest.h>

#include "cli_tree.h"
#include "command.h"
#include "program.h"

namespace cli {
namespace {

using testing::add;
using testing::Words;

// app > grp (flags --verbose, --name, -v) > run (alias r); app > other.
struct Tree {
  Command root{"app", "An app"};
  bool verbose = false;
  bool v = false;
  std::string name;
  Command* grp = nullptr;
  Command* run = nullptr;

  // The flags keep the addresses of verbose, name and v, so a Tree must not be copied or moved
  // after it is built.
  Tree() {
    grp = &add(root, "grp", "A group", false);
    grp->boolFlag(&verbose, "verbose", false, "talk");
    grp->stringFlag(&name, "name", "", "a name");
    grp->boolFlag(&v, "vee", false, "short v").shorthand("v");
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
  // An unknown flag is taken to want a value if it is written with two dashes, or with one dash
  // and a single letter. In "--x grp grp run" the first grp is therefore the value of --x, the
  // second names the command, and "--x grp" is left over. Names match exactly: "Run" and "ru" do
  // not reach run, and below the root such a word is an argument and no error.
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
    const Program program(t.root);
    tolvar::Result<Invocation> r = resolve(program, c.words);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message;
    // The path is made of the real names, so a line that used the alias r still gives "app grp
    // run".
    EXPECT_EQ(r->command->commandPath(), c.path);
    EXPECT_EQ(r->args, c.rest) << c.path;
    // Resolution never reports a request for help, not even in the rows with -h.
    EXPECT_FALSE(r->helpRequested) << c.path;
  }
}

TEST(Resolve, NamesTheWordThatReachedTheCommand) {
  Tree t;
  const Program program(t.root);
  struct Case {
    Words words;
    std::string calledAs;
  };
  // The root is reached by no word, so its entry is empty. An alias is kept as typed, and in "help
  // grp" the command is help, with grp as its argument.
  const Case cases[] = {
      {{}, ""},
      {{"grp"}, "grp"},
      {{"grp", "run"}, "run"},
      {{"grp", "r"}, "r"},
      {{"help", "grp"}, "help"},
  };
  for (const Case& c : cases) {
    tolvar::Result<Invocation> r = resolve(program, c.words);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->calledAs, c.calledAs) << ::testing::PrintToString(c.words);
  }
}

// Resolution reads only a command's own flags: a help flag attached in the run
// does not make -h a bool flag there, so it still takes the next word.
TEST(Resolve, NeverSeesTheHelpFlag) {
  Tree t;
  Program program(t.root);
  program.attachHelpFlag(t.root);
  program.attachHelpFlag(*t.grp);
  tolvar::Result<Invocation> r = resolve(program, {"-h", "grp"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->command, &t.root);
  // --help takes "run" as its value, so the search ends at grp and both words are left in args.
  r = resolve(program, {"grp", "--help", "run"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->command, t.grp);
  EXPECT_EQ(r->args, (Words{"--help", "run"}));
}

// Below the root an unknown word becomes an argument, as the table of Resolve shows; at the root
// it is an error.
TEST(Resolve, FailsOnlyAtTheRoot) {
  struct Case {
    Words words;
    std::string message;
  };
  // "run" exists, but under grp, so at the root it is neither found nor suggested. In "--x y oth"
  // the y is the value of --x, and oth is the word that fails; it is a prefix of other. The byte
  // FF is not valid UTF-8 and appears as an escape in the message.
  const Case cases[] = {
      {{"GRP"}, "unknown command \"GRP\" for \"app\"\n\nDid you mean this?\n\tgrp\n"},
      {{"run"}, "unknown command \"run\" for \"app\""},
      {{"--x", "y", "oth"}, "unknown command \"oth\" for \"app\"\n\nDid you mean this?\n\tother\n"},
      {{"\xFF"}, "unknown command \"\\xff\" for \"app\""},
  };
  for (const Case& c : cases) {
    Tree t;
    const Program program(t.root);
    tolvar::Result<Invocation> r = resolve(program, c.words);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(Suggestions, DistanceTwoOrPrefixIgnoringCaseInRegistrationOrder) {
  Command root("app", "");
  add(root, "ci", "", true);
  add(root, "completion", "", true);
  add(root, "__complete", "", true).hidden = true;
  add(root, "lonely", "", false);            // no action, no children: not listed
  add(root, "\xC3\xA9t\xC3\xA9", "", true);  // été
  add(root, "kube", "", true);

  struct Case {
    std::string word;
    Words names;
  };
  // "cmpletin" lacks two letters of completion and is suggested; "cmpltin" lacks three and is not.
  // "complet" is three letters short too, but passes as a prefix. The prefix rule works one way
  // only: kube begins "kubernetes", yet the typed word has to begin the name. Commands that are
  // hidden or not listed are left out even when the word matches exactly, as with "lonely".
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
  // The parser's help stands after these and is never suggested.
  const Program program(root);
  for (const Case& c : cases)
    EXPECT_EQ(suggestionsFor(program, root, c.word), c.names) << c.word;
}

TEST(ParseFlags, SetsVariablesAndReturnsPositionalWords) {
  struct Values {
    std::string s;
    int64_t n = 0;
    bool b = false;
    bool v = false;
    std::string e;
  };
  // The defaults of the flags, but where a row says otherwise.
  struct Case {
    Words words;
    Words positional = {};
    std::string s = "def";
    int64_t n = 7;
    bool b = false;
    bool v = false;
    std::string e = {};
  };
  const Case cases[] = {
      {.words = {}},
      {.words = {"a", "--s", "x", "b", "--n=3"}, .positional = {"a", "b"}, .s = "x", .n = 3},
      {.words = {"--s", "--b", "--n", "-4"}, .s = "--b", .n = -4},
      {.words = {"--s="}, .s = ""},
      {.words = {"--s=a=b"}, .s = "a=b"},
      {.words = {"--n", "1", "--n", "2"}, .n = 2},
      {.words = {"--b", "false"}, .positional = {"false"}, .b = true},
      {.words = {"--b", "--b=F"}},
      {.words = {"-v"}, .v = true},
      {.words = {"-vv=0"}},
      {.words = {"-\xC3\xA9val"}, .e = "val"},
      {.words = {"-v\xC3\xA9", "w"}, .v = true, .e = "w"},
      {.words = {"-\xC3\xA9=x=y"}, .e = "x=y"},
      {.words = {"-\xC3\xA9x", "-\xC3\xA9="}},
      {.words = {"-v\xC3\xA9="}, .v = true},
      {.words = {"-", "", "x", "--", "--n", "9", "-v"},
       .positional = {"-", "", "x", "--n", "9", "-v"}},
  };
  for (const Case& c : cases) {
    Command cmd("cmd", "");
    Values got;
    cmd.stringFlag(&got.s, "s", "def", "");
    cmd.intFlag(&got.n, "n", 7, "");
    cmd.boolFlag(&got.b, "b", false, "");
    cmd.boolFlag(&got.v, "vee", false, "").shorthand("v");
    cmd.stringFlag(&got.e, "elan", "", "").shorthand("\xC3\xA9");
    const Program program(cmd, Program::Builtins::None);
    tolvar::Result<Words> positional = parseFlags(program.flags(cmd), c.words);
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
  // Within a group the message names only the letter that failed: in -vq the v is accepted first,
  // and the error speaks of -q. An "=" straight after the dash is read as a letter itself, hence
  // the unknown shorthand '='. Where two words are wrong, as in "-v= --bad", the first one is
  // reported.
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
    cmd.boolFlag(&v, "vee", false, "").shorthand("v");
    cmd.stringFlag(&e, "elan", "", "").shorthand("\xC3\xA9");
    const Program program(cmd, Program::Builtins::None);
    tolvar::Result<Words> positional = parseFlags(program.flags(cmd), c.words);
    ASSERT_FALSE(positional.ok()) << c.message;
    EXPECT_EQ(positional.error().message, c.message);
    // In this row --n=1 comes before the unknown flag and --n=x after it. The 1 shows that nothing
    // is rolled back, and the error about --bad shows that the bad number was never reached.
    if (c.words.front() == "--n=1") {
      EXPECT_EQ(n, 1) << "flags before the failing word stay set";
    }
  }
}

TEST(ClassifyWord, OneReadingForResolutionAndCompletion) {
  Tree t;
  struct Case {
    std::string word;
    WordKind kind;
    const char* flag;  // the flag a TakesNext word names, if any
  };
  // A word that is only guessed to take the next one, such as --nope or -n, comes back without a
  // flag; --name is known and is returned with it. -vx is longer than one letter and stands alone,
  // as does a word with "=" in it.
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
  Program program(t.root);
  for (const Case& c : before) {
    const WordRole role = classifyWord(program.flags(*t.grp), c.word);
    EXPECT_EQ(role.kind, c.kind) << c.word;
    // Null becomes an empty name on both sides, since neither a null flag nor a null text may be
    // read here.
    EXPECT_EQ(role.flag == nullptr ? "" : role.flag->name(), c.flag ? c.flag : "") << c.word;
  }
  // Among flags with the help flag attached, -h and --help are bool flags like
  // the others.
  program.attachHelpFlag(*t.grp);
  // The same words were TakesNext in the table above: the difference lies in the list of flags
  // passed in, not in classifyWord().
  EXPECT_EQ(classifyWord(program.flags(*t.grp), "-h").kind, WordKind::Alone);
  EXPECT_EQ(classifyWord(program.flags(*t.grp), "--help").kind, WordKind::Alone);
}

}  // namespace
}  // namespace cli
