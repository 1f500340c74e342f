#include "cli/completion.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/execute.h"
#include "io.h"
#include "test_data.h"

namespace tolvar {
namespace {

std::string readData(const std::string& name) {
  return testing::readTestData(name);
}

// One line of the "Flags:" section of a help text.
struct HelpFlag {
  std::string name;
  cli::FlagType type;
  std::string usage;        // the help text without its default
  std::string defaultText;  // unquoted
};

// The flags of `tolvar ci logs` as its golden help shows them, with the default
// host that e2e tests put in for @DEFAULT_HOST@.
std::vector<HelpFlag> logsFlags() {
  std::string help = readData("help/logs.txt");
  const std::string marker = "@DEFAULT_HOST@";
  help.replace(help.find(marker), marker.size(), "forgejo.example.com");
  std::istringstream lines(help.substr(help.find("\nFlags:\n") + 8));
  std::vector<HelpFlag> flags;
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(line.find('-'));
    const size_t gap = line.find("  ");
    const std::string left = line.substr(0, gap);
    std::string text = line.substr(line.find_first_not_of(' ', gap));
    HelpFlag flag;
    const size_t name = left.rfind("--") + 2;
    flag.name = left.substr(name, left.find(' ', name) - name);
    const std::string type = left.substr(left.rfind(' ') + 1);
    flag.type = type == "string" ? cli::FlagType::String
                : type == "int"  ? cli::FlagType::Int
                                 : cli::FlagType::Bool;
    const size_t def = text.find(" (default ");
    if (def != std::string::npos) {
      flag.defaultText = text.substr(def + 10, text.size() - def - 11);
      if (flag.type == cli::FlagType::String)
        flag.defaultText = flag.defaultText.substr(1, flag.defaultText.size() - 2);
      text.erase(def);
    }
    flag.usage = text;
    flags.push_back(flag);
  }
  return flags;
}

// A tree shaped as the tool's (tolvar > ci > logs, with the flags of logs from
// its golden help), with value completers that show what they saw of the line.
// One tree serves one command line, as in the program.
class Tree {
 public:
  Tree() : root_("tolvar", "MIRQ tolvar monorepo toolkit") {
    cli::Command& ci =
        root_.addCommand(std::make_unique<cli::Command>("ci", "Interact with Forgejo Actions CI"));
    cli::Command& logs =
        ci.addCommand(std::make_unique<cli::Command>("logs", "View Forgejo Actions run/task logs"));
    logs.action = [](cli::Command&, const std::vector<std::string>&, const cli::Streams&) {
      return Status{};
    };
    for (const HelpFlag& flag : logsFlags()) {
      if (flag.name == "help")
        continue;  // the parser's own
      if (flag.type == cli::FlagType::String)
        logs.stringFlag(&strings_[flag.name], flag.name, flag.defaultText, flag.usage);
      else if (flag.type == cli::FlagType::Int)
        logs.intFlag(&ints_[flag.name], flag.name, std::stoll("0" + flag.defaultText), flag.usage);
      else
        logs.boolFlag(&bools_[flag.name], flag.name, flag.defaultText == "true", flag.usage);
    }
    logs.setValueCompleter("run", [this](const cli::Command&, std::string_view) {
      return std::vector<cli::Candidate>{
          {"862", "on " + strings_["host"] + " " + strings_["repo"] + " [success]"},
          {"861", "second\nline\twith tab [failure]"},
          {"862", "a duplicate"},
          {"7\t1", "a value that cannot be written"},
          {"", "an empty value"},
          {"90", ""},
      };
    });
    logs.setValueCompleter("task", [this](const cli::Command&, std::string_view) {
      return std::vector<cli::Candidate>{{"1326", "build of run " + std::to_string(ints_["run"])}};
    });
  }

  // The whole answer of `tolvar <words...>`; nothing may reach stderr.
  std::string run(std::vector<std::string> words) {
    StringWriter out;
    StringWriter err;
    Status failed = cli::execute(root_, words, out, err);
    EXPECT_FALSE(failed) << failed->message;
    EXPECT_EQ(err.text(), "");
    return out.text();
  }

  cli::Command root_;
  std::map<std::string, std::string> strings_;
  std::map<std::string, int64_t> ints_;
  std::map<std::string, bool> bools_;
};

// The answer of a fresh tree to `tolvar <words...>`.
std::string answer(const std::vector<std::string>& words) {
  Tree tree;
  return tree.run(words);
}

TEST(Complete, AnswersForTheLastWord) {
  struct Case {
    std::vector<std::string> words;
    std::string answer;
  };
  // Every flag of logs with its help text, the help flag among them by name.
  std::string allLogsFlags;
  for (const HelpFlag& flag : logsFlags())
    allLogsFlags += "--" + flag.name + "\t" + flag.usage + "\n";
  const std::string rootCommands =
      "ci\tInteract with Forgejo Actions CI\n"
      "completion\tGenerate the autocompletion script for the specified shell\n"
      "help\tHelp about any command\n";
  const std::string shells =
      "bash\tGenerate the autocompletion script for bash\n"
      "fish\tGenerate the autocompletion script for fish\n"
      "powershell\tGenerate the autocompletion script for powershell\n"
      "zsh\tGenerate the autocompletion script for zsh\n";
  const std::string logs = "logs\tView Forgejo Actions run/task logs\n";
  const std::string runs =
      "862\ton forgejo.example.com orvanel/tolvar [success]\n"
      "861\tsecond line with tab [failure]\n"
      "90\n";
  const Case cases[] = {
      // Command names, never the hidden __complete.
      {{""}, rootCommands + ":1\n"},
      {{"c"},
       "ci\tInteract with Forgejo Actions CI\n"
       "completion\tGenerate the autocompletion script for the specified shell\n:1\n"},
      {{"__"}, ":1\n"},
      {{"ci", "l"}, logs + ":1\n"},
      {{"ci", ""}, logs + ":1\n"},
      {{"completion", ""}, shells + ":1\n"},
      {{"completion", "f"}, "fish\tGenerate the autocompletion script for fish\n:1\n"},
      {{"completion", "bash", ""}, ":1\n"},
      // A flag before a subcommand takes the next word, as resolution has it.
      {{"ci", "--pr", "5", "l"}, logs + ":1\n"},
      // A word that names nothing stands in the way of subcommands.
      {{"ci", "nothing", ""}, ":1\n"},
      {{"nothing", ""}, ":1\n"},
      {{"ci", "logs", ""}, ":1\n"},
      // help offers command paths.
      {{"help", ""}, rootCommands + ":1\n"},
      {{"help", "ci", ""}, logs + ":1\n"},
      {{"help", "completion", "z"}, "zsh\tGenerate the autocompletion script for zsh\n:1\n"},
      {{"help", "ci", "logs", ""}, ":1\n"},
      {{"help", "nothing", ""}, ":1\n"},
      // Flags of the selected command, with their help texts.
      {{"ci", "logs", "--"}, allLogsFlags + ":1\n"},
      {{"ci", "logs", "--r"},
       "--repo\trepo in owner/name form\n--run\trun index (user-visible number)\n:1\n"},
      {{"ci", "logs", "--run", "5", "--t"}, "--task\ttask (job) ID\n:1\n"},
      {{"ci", "logs", "--logs", "--t"}, "--task\ttask (job) ID\n:1\n"},
      {{"-"}, "--help\thelp for tolvar\n-h\thelp for tolvar\n:1\n"},
      {{"ci", "-"}, "--help\thelp for ci\n-h\thelp for ci\n:1\n"},
      {{"completion", "zsh", "--n"}, "--no-descriptions\tdisable completion descriptions\n:1\n"},
      {{"ci", "logs", "--x"}, ":1\n"},
      // Nothing after "--".
      {{"ci", "logs", "--", ""}, ":1\n"},
      {{"ci", "logs", "--", "--r"}, ":1\n"},
      {{"ci", "--", "l"}, ":1\n"},
      // After a value flag: its values, never flag names.
      {{"ci", "logs", "--branch", "--"}, ":1\n"},
      {{"ci", "logs", "--branch", ""}, ":1\n"},
      {{"ci", "logs", "--nope", ""}, ":1\n"},
      {{"ci", "logs", "--run", ""}, runs + ":1\n"},
      {{"ci", "logs", "--run", "86"},
       "862\ton forgejo.example.com orvanel/tolvar [success]\n"
       "861\tsecond line with tab [failure]\n:1\n"},
      {{"ci", "logs", "--run=86"},
       "--run=862\ton forgejo.example.com orvanel/tolvar [success]\n"
       "--run=861\tsecond line with tab [failure]\n:1\n"},
      // The completer sees the flags typed before the word.
      {{"ci", "logs", "--host", "127.0.0.1:8443", "--repo=o/n", "--run", "862"},
       "862\ton 127.0.0.1:8443 o/n [success]\n:1\n"},
      {{"ci", "--host", "h", "logs", "--run", "9"}, "90\n:1\n"},
      {{"ci", "logs", "--run", "0x10", "--task", ""}, "1326\tbuild of run 16\n:1\n"},
      // A broken word leaves the flags before it set.
      {{"ci", "logs", "--run", "5", "--pr", "x", "--task", "1"}, "1326\tbuild of run 5\n:1\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"__complete"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(answer(words), c.answer) << ::testing::PrintToString(c.words);
  }
}

TEST(Complete, NoDescAliasLeavesDescriptionsOut) {
  EXPECT_EQ(answer({"__completeNoDesc", "c"}), "ci\ncompletion\n:1\n");
  EXPECT_EQ(answer({"__completeNoDesc", "ci", "logs", "--run", "8"}), "862\n861\n:1\n");
}

TEST(Complete, HelpFlagsAmongTheWordsAreWordsOfTheLine) {
  EXPECT_EQ(answer({"__complete", "ci", "logs", "-h", "--ta"}), "--task\ttask (job) ID\n:1\n");
  EXPECT_EQ(answer({"__complete", "--help"}), "--help\thelp for tolvar\n:1\n");
}

TEST(Complete, NeedsAWordToComplete) {
  cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
  StringWriter out;
  StringWriter err;
  Status failed = cli::execute(root, {"__complete"}, out, err);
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
      {"fish", "complete -c tolvar -f -a '(__tolvar_complete)'\n"},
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

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// Values and descriptions as a hostile server would send them.
TEST(Complete, AnswersCarryNoControlsAndNoOverlongValues) {
  cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
  cli::Command& logs = root.addCommand(std::make_unique<cli::Command>("logs", "logs"));
  logs.action = [](cli::Command&, const std::vector<std::string>&, const cli::Streams&) {
    return Status{};
  };
  std::string branch;
  logs.stringFlag(&branch, "branch", "", "branch name");
  const std::string longest(256, 'b');
  logs.setValueCompleter("branch", [&longest](const cli::Command&, std::string_view) {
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
                            ":1\n");
}

}  // namespace
}  // namespace tolvar
