#include "completion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "execute.h"
#include "io.h"
#include "test_data.h"

namespace tolvar {
namespace {

std::string readData(const std::string& name) {
  return testing::readTestData(name);
}

// app > grp > leaf, and app > other. The leaf has value flags with completers
// that show what they saw of the line, a bool flag, a value flag without
// completer and a shorthand. One tree serves one command line, as in the program.
class Tree {
 public:
  Tree() : root_("app", "An app") {
    cli::Command& grp = root_.addCommand(std::make_unique<cli::Command>("grp", "A group"));
    cli::Command& leaf = grp.addCommand(std::make_unique<cli::Command>("leaf", "A leaf"));
    leaf.action = [](const cli::Invocation&, const std::vector<std::string>&, const cli::Streams&) {
      return std::nullopt;
    };
    cli::Command& other = root_.addCommand(std::make_unique<cli::Command>("other", "Other"));
    other.action = leaf.action;

    leaf.stringFlag(&host_, "host", "h0", "the host");
    leaf.stringFlag(&repo_, "repo", "o/r", "the repo");
    leaf.intFlag(&run_, "run", 0, "the run")
        .completer([this](const cli::Command&, std::string_view) {
          return std::vector<cli::Candidate>{
              {"862", "on " + host_ + " " + repo_ + " [success]"},
              {"861", "second\nline\twith tab [failure]"},
              {"862", "a duplicate"},
              {"7\t1", "a value that cannot be written"},
              {"", "an empty value"},
              {"90", ""},
          };
        });
    leaf.intFlag(&task_, "task", 0, "the task")
        .completer([this](const cli::Command&, std::string_view) {
          return std::vector<cli::Candidate>{{"1326", "build of run " + std::to_string(run_)}};
        });
    leaf.boolFlag(&on_, "on", false, "switch");
    leaf.stringFlag(&branch_, "branch", "", "a branch");
    leaf.boolFlag(&verbose_, "verbose", false, "talk").shorthand("v");
  }

  // The whole answer of `app <words...>`; nothing may reach stderr.
  std::string run(std::vector<std::string> words) {
    StringWriter out;
    StringWriter err;
    Failure failed = cli::execute(root_, words, out, err);
    EXPECT_FALSE(failed) << failed->message;
    EXPECT_EQ(err.text(), "");
    return out.text();
  }

 private:
  cli::Command root_;
  std::string host_, repo_, branch_;
  int64_t run_ = 0, task_ = 0;
  bool on_ = false, verbose_ = false;
};

// The answer of a fresh tree to `app <words...>`.
std::string answer(const std::vector<std::string>& words) {
  Tree tree;
  return tree.run(words);
}

TEST(Complete, AnswersForTheLastWord) {
  struct Case {
    std::vector<std::string> words;
    std::string answer;
  };
  const std::string leafFlags =
      "--branch\ta branch\n"
      "--help\thelp for leaf\n"
      "--host\tthe host\n"
      "--on\tswitch\n"
      "--repo\tthe repo\n"
      "--run\tthe run\n"
      "--task\tthe task\n"
      "--verbose\ttalk\n";
  const std::string rootCommands =
      "completion\tGenerate the autocompletion script for the specified shell\n"
      "grp\tA group\n"
      "help\tHelp about any command\n"
      "other\tOther\n";
  const std::string shells =
      "bash\tGenerate the autocompletion script for bash\n"
      "fish\tGenerate the autocompletion script for fish\n"
      "powershell\tGenerate the autocompletion script for powershell\n"
      "zsh\tGenerate the autocompletion script for zsh\n";
  const std::string leaf = "leaf\tA leaf\n";
  const std::string runs =
      "862\ton h0 o/r [success]\n"
      "861\tsecond line with tab [failure]\n"
      "90\n";
  const Case cases[] = {
      // Command names, never the hidden __complete.
      {{""}, rootCommands + ":1\n"},
      {{"c"}, "completion\tGenerate the autocompletion script for the specified shell\n:1\n"},
      {{"__"}, ":1\n"},
      {{"grp", "l"}, leaf + ":1\n"},
      {{"grp", ""}, leaf + ":1\n"},
      {{"completion", ""}, shells + ":1\n"},
      {{"completion", "f"}, "fish\tGenerate the autocompletion script for fish\n:1\n"},
      {{"completion", "bash", ""}, ":1\n"},
      // A flag before a subcommand takes the next word, as resolution has it.
      {{"grp", "--run", "5", "l"}, leaf + ":1\n"},
      {{"grp", "--on", "l"}, ":1\n"},
      // A word that names nothing stands in the way of subcommands.
      {{"grp", "nothing", ""}, ":1\n"},
      {{"nothing", ""}, ":1\n"},
      {{"grp", "leaf", ""}, ":1\n"},
      // help offers command paths.
      {{"help", ""}, rootCommands + ":1\n"},
      {{"help", "grp", ""}, leaf + ":1\n"},
      {{"help", "completion", "z"}, "zsh\tGenerate the autocompletion script for zsh\n:1\n"},
      {{"help", "grp", "leaf", ""}, ":1\n"},
      {{"help", "nothing", ""}, ":1\n"},
      // __complete is there while it serves, with the help flag it was given.
      {{"__complete", "-"}, "--help\thelp for __complete\n-h\thelp for __complete\n:1\n"},
      {{"help", "__complete", ""}, ":1\n"},
      // Flags of the selected command, with their help texts, the help flag among
      // them by name; shorthands after the long names.
      {{"grp", "leaf", "--"}, leafFlags + ":1\n"},
      {{"grp", "leaf", "-"}, leafFlags + "-h\thelp for leaf\n-v\ttalk\n:1\n"},
      {{"grp", "leaf", "--r"}, "--repo\tthe repo\n--run\tthe run\n:1\n"},
      {{"grp", "leaf", "--run", "5", "--t"}, "--task\tthe task\n:1\n"},
      {{"grp", "leaf", "--on", "--t"}, "--task\tthe task\n:1\n"},
      {{"-"}, "--help\thelp for app\n-h\thelp for app\n:1\n"},
      {{"grp", "-"}, "--help\thelp for grp\n-h\thelp for grp\n:1\n"},
      {{"completion", "zsh", "--n"}, "--no-descriptions\tdisable completion descriptions\n:1\n"},
      {{"grp", "leaf", "--x"}, ":1\n"},
      // Nothing after "--".
      {{"grp", "leaf", "--", ""}, ":1\n"},
      {{"grp", "leaf", "--", "--r"}, ":1\n"},
      {{"grp", "--", "l"}, ":1\n"},
      // After a value flag: its values, never flag names; those found keep the
      // completer's order (directive 3).
      {{"grp", "leaf", "--branch", "--"}, ":1\n"},
      {{"grp", "leaf", "--branch", ""}, ":1\n"},
      {{"grp", "leaf", "--nope", ""}, ":1\n"},
      {{"grp", "leaf", "--on=", ""}, ":1\n"},
      {{"grp", "leaf", "--on="}, ":1\n"},
      {{"grp", "leaf", "--run", ""}, runs + ":3\n"},
      {{"grp", "leaf", "--run", "86"},
       "862\ton h0 o/r [success]\n"
       "861\tsecond line with tab [failure]\n:3\n"},
      {{"grp", "leaf", "--run=86"},
       "--run=862\ton h0 o/r [success]\n"
       "--run=861\tsecond line with tab [failure]\n:3\n"},
      // The completer sees the flags typed before the word.
      {{"grp", "leaf", "--host", "127.0.0.1:8443", "--repo=o/n", "--run", "862"},
       "862\ton 127.0.0.1:8443 o/n [success]\n:3\n"},
      {{"grp", "--host", "h", "leaf", "--run", "9"}, "90\n:3\n"},
      {{"grp", "leaf", "--run", "0x10", "--task", ""}, "1326\tbuild of run 16\n:3\n"},
      // A broken word leaves the flags before it set.
      {{"grp", "leaf", "--run", "5", "--task", "x", "--task", "1"}, "1326\tbuild of run 5\n:3\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"__complete"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(answer(words), c.answer) << ::testing::PrintToString(c.words);
  }
}

TEST(Complete, NoDescAliasLeavesDescriptionsOut) {
  EXPECT_EQ(answer({"__completeNoDesc", "c"}), "completion\n:1\n");
  EXPECT_EQ(answer({"__completeNoDesc", ""}), "completion\ngrp\nhelp\nother\n:1\n");
  EXPECT_EQ(answer({"__completeNoDesc", "grp", "leaf", "--run", "8"}), "862\n861\n:3\n");
}

TEST(Complete, HelpFlagsAmongTheWordsAreWordsOfTheLine) {
  EXPECT_EQ(answer({"__complete", "grp", "leaf", "-h", "--ta"}), "--task\tthe task\n:1\n");
  EXPECT_EQ(answer({"__complete", "--help"}), "--help\thelp for app\n:1\n");
  // During resolution -h is no flag yet and takes "grp" for its value, so grp is
  // not entered; on the root, grp is then a word in the way.
  EXPECT_EQ(answer({"__complete", "-h", "grp", ""}), ":1\n");
}

TEST(Complete, NeedsAWordToComplete) {
  cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
  StringWriter out;
  StringWriter err;
  Failure failed = cli::execute(root, {"__complete"}, out, err);
  ASSERT_TRUE(failed);
  EXPECT_EQ(out.text(), "");
}

TEST(CompletionCommand, ShellsInRegistrationOrder) {
  cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
  std::unique_ptr<cli::Command> completion = cli::newCompletionCommand(root);
  std::vector<std::string> names;
  for (const auto& child : completion->children())
    names.push_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"bash", "zsh", "fish", "powershell"}));
}

// The scripts as the tool ships them; after a deliberate change, write them anew
// with `tolvar completion SHELL [--no-descriptions] > tests/data/completion/...`
// (the checks beside the comparison still hold for scripts written anew).
TEST(CompletionCommand, WritesEachShellsScriptWithOrWithoutDescriptions) {
  struct Case {
    std::string shell;
    std::string marker;  // what only that shell's script holds
  };
  const Case cases[] = {
      {"bash", "complete -F __tolvar_complete tolvar\n"},
      {"zsh", "#compdef tolvar\n"},
      {"fish", "complete -c tolvar -f -k -a '(__tolvar_complete 1)'\n"},
      {"powershell", "Register-ArgumentCompleter -Native -CommandName 'tolvar'"},
  };
  for (const Case& c : cases) {
    for (bool descriptions : {true, false}) {
      cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
      std::vector<std::string> words = {"completion", c.shell};
      if (!descriptions)
        words.push_back("--no-descriptions");
      StringWriter out;
      StringWriter err;
      EXPECT_FALSE(cli::execute(root, words, out, err));
      EXPECT_EQ(err.text(), "");
      const std::string& script = out.text();
      const std::string golden =
          "completion/" + c.shell + (descriptions ? "" : "_no_descriptions") + ".txt";
      EXPECT_EQ(script, readData(golden)) << golden;
      EXPECT_NE(script.find(c.marker), std::string::npos) << c.shell;
      const bool asksNoDesc = script.find("__completeNoDesc") != std::string::npos;
      EXPECT_EQ(asksNoDesc, !descriptions) << c.shell;
      for (const char* placeholder : {"@PROG@", "@IDENT@", "@COMPLETE@", "@DESC@"})
        EXPECT_EQ(script.find(placeholder), std::string::npos) << c.shell << " " << placeholder;
    }
  }
}

// Values and descriptions as a hostile server would send them.
TEST(Complete, AnswersCarryNoControlsAndNoOverlongValues) {
  cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
  cli::Command& logs = root.addCommand(std::make_unique<cli::Command>("logs", "logs"));
  logs.action = [](const cli::Invocation&, const std::vector<std::string>&, const cli::Streams&) {
    return std::nullopt;
  };
  std::string branch;
  const std::string longest(256, 'b');
  logs.stringFlag(&branch, "branch", "", "branch name")
      .completer([&longest](const cli::Command&, std::string_view) {
        return std::vector<cli::Candidate>{
            // Shell syntax is no reason to leave a value out: the scripts quote it.
            {"x$(touch${IFS}/tmp/pwned)", "#1 success \x1b]0;owned\x07title"},
            {"esc\x1b[31m", "left out"},
            {"bel\x07", "left out"},
            {"del\x7f", "left out"},
            {"csi\xC2\x9B"
             "2J",
             "left out"},
            {"rlo\xE2\x80\xAE", "left out"},
            {"bad\xFF", "left out"},
            {"line\nbreak", "left out"},
            {longest, "the longest value kept"},
            {longest + "b", "left out"},
            {std::string(7000, 'c'), "left out"},
            {"caf\xC3\xA9",
             "\xC2\x9D"
             "8;;https://evil/\xC2\x9C"
             "link\r\nand \xE2\x81\xA6"
             "more\t"},
            {"long", std::string(254, 'd') + "\xC3\xA9" + "tail"},
            {"e", "\x1b[2K\x1b[1A"},
        };
      });
  StringWriter out;
  StringWriter err;
  ASSERT_FALSE(cli::execute(root, {"__complete", "logs", "--branch", ""}, out, err));
  EXPECT_EQ(out.text(), "x$(touch${IFS}/tmp/pwned)\t#1 success ^[]0;owned^Gtitle\n" + longest +
                            "\tthe longest value kept\n"
                            "caf\xC3\xA9\t\\u009d8;;https://evil/\\u009clink  and \\u2066more\n"
                            "long\t" +
                            std::string(254, 'd') + "\xE2\x80\xA6\n" +
                            "e\t^[[2K^[[1A\n"
                            ":3\n");

  // Once every value is left out there is no order to keep (a fuzzer found this).
  out.clear();
  ASSERT_FALSE(cli::execute(root, {"__complete", "logs", "--branch", "esc"}, out, err));
  EXPECT_EQ(out.text(), ":1\n");
}

}  // namespace
}  // namespace tolvar
