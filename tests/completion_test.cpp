/*
 * Checks shell completion from the command line inwards: the hidden __complete command's answers,
 * and the scripts that make a shell ask for them. A command tree is built, the words go through
 * cli::execute, and the text it wrote is compared whole. An answer holds one candidate per line,
 * with a tab before its description, and ends with the line ":1". Parsed flags stay in the options
 * shared by the tree and its value completers, so each answer comes from a tree of its own.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ci_logs.h"
#include "cli/command.h"
#include "io.h"

namespace tolvar {
namespace {

// The real command tree, with stand-ins for the live values that show what the
// completer saw of the line. One tree serves one command line, as in the program.
class Tree {
 public:
  // Registration ties the flags to options_ by reference and the completers keep this, so a Tree
  // must stay where it was built.
  Tree() : root_("tolvar", "MIRQ tolvar monorepo toolkit") {
    registerCiCommands(root_, options_);
    // Reaches "ci" and then "logs" by position, which holds as long as each is the first child
    // registered.
    cli::Command& logs = *root_.children().front()->children().front();
    // The list ignores the typed prefix, so filtering is left to the caller. It also holds the
    // awkward cases: breaks and tabs in a description become blanks, the second 862 is dropped, a
    // value that is empty or holds a tab is left out, and an empty description leaves a bare "90"
    // without a tab.
    logs.setValueCompleter("run", [this](const cli::Command&, std::string_view) {
      return std::vector<cli::Candidate>{
          {"862", "on " + options_.host + " " + options_.repo + " [success]"},
          {"861", "second\nline\twith tab [failure]"},
          {"862", "a duplicate"},
          {"7\t1", "a value that cannot be written"},
          {"", "an empty value"},
          {"90", ""},
      };
    });
    // Echoes the parsed run number, which shows that the flag was converted and not just copied:
    // "0x10" comes back as 16.
    logs.setValueCompleter("task", [this](const cli::Command&, std::string_view) {
      return std::vector<cli::Candidate>{{"1326", "build of run " + std::to_string(options_.run)}};
    });
  }

  // The whole answer of `tolvar <words...>`; nothing may reach stderr.
  std::string run(std::vector<std::string> words) {
    // A Status that tests false means success, so its message is read only when the expectation
    // fails.
    StringWriter out;
    StringWriter err;
    Status failed = cli::execute(root_, words, out, err);
    EXPECT_FALSE(failed) << failed->message;
    EXPECT_EQ(err.text(), "");
    return out.text();
  }

  cli::Command root_;
  LogsOptions options_;
};

// The answer of a fresh tree to `tolvar <words...>`.
std::string answer(const std::vector<std::string>& words) {
  Tree tree;
  return tree.run(words);
}

// The last word is the one being completed, and an empty last word stands for a cursor after a
// blank. The words before it choose the command and set its flags.
TEST(Complete, AnswersForTheLastWord) {
  struct Case {
    std::vector<std::string> words;
    std::string answer;
  };
  // Sorted by name, which puts --log-prefix before --logs because "-" sorts before "s". The word
  // "--" matches long names only, so -h is missing here, while a single "-" lists both forms.
  const std::string allLogsFlags =
      "--branch\tbranch name (push-event runs only)\n"
      "--container\tContainer name inside the pod\n"
      "--deployment\tDeployment name for kubectl exec\n"
      "--help\thelp for logs\n"
      "--host\tForgejo hostname\n"
      "--log-prefix\tpath prefix in pod where action logs are stored\n"
      "--logs\tfetch and print logs for selected task(s)\n"
      "--namespace\tKubernetes namespace of the Forgejo pod\n"
      "--pr\tPR number\n"
      "--repo\trepo in owner/name form\n"
      "--run\trun index (user-visible number)\n"
      "--task\ttask (job) ID\n";
  const std::string rootCommands =
      "ci\tInteract with Forgejo Actions CI\n"
      "completion\tGenerate the autocompletion script for the specified shell\n"
      "help\tHelp about any command\n";
  // Sorted for the answer, unlike the order in which the shells are registered.
  const std::string shells =
      "bash\tGenerate the autocompletion script for bash\n"
      "fish\tGenerate the autocompletion script for fish\n"
      "powershell\tGenerate the autocompletion script for powershell\n"
      "zsh\tGenerate the autocompletion script for zsh\n";
  const std::string logs = "logs\tView Forgejo Actions run/task logs\n";
  // What is left of the completer's six candidates. The host and repository are the defaults, as
  // these lines set neither.
  const std::string runs =
      "862\ton forgejo.example.com orvanel/tolvar [success]\n"
      "861\tsecond line with tab [failure]\n"
      "90\n";
  // In the form "--run=86" each candidate repeats "--run=", because it replaces the whole word and
  // not just the part after the sign.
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

// An -h on the line being completed must not print help in place of candidates. As the last word,
// --help is a prefix like any other and matches itself.
TEST(Complete, HelpFlagsAmongTheWordsAreWordsOfTheLine) {
  EXPECT_EQ(answer({"__complete", "ci", "logs", "-h", "--ta"}), "--task\ttask (job) ID\n:1\n");
  EXPECT_EQ(answer({"__complete", "--help"}), "--help\thelp for tolvar\n:1\n");
}

// With no word after __complete there is nothing to complete: that is an error, and standard
// output stays empty so that a shell finds no candidates.
TEST(Complete, NeedsAWordToComplete) {
  cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
  StringWriter out;
  StringWriter err;
  Status failed = cli::execute(root, {"__complete"}, out, err);
  ASSERT_TRUE(failed);
  EXPECT_EQ(out.text(), "");
}

// The order is the same as in the table of the next test, which turns positions into cli::Shell
// values.
TEST(CompletionCommand, ShellsInRegistrationOrder) {
  cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
  std::unique_ptr<cli::Command> completion = cli::newCompletionCommand(root);
  std::vector<std::string> names;
  for (const auto& child : completion->children())
    names.push_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"bash", "zsh", "fish", "powershell"}));
}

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
      // A new root for each combination, so that --no-descriptions from one round cannot carry
      // over into the next.
      cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
      LogsOptions options;
      registerCiCommands(root, options);
      std::vector<std::string> words = {"completion", c.shell};
      if (!descriptions)
        words.push_back("--no-descriptions");
      StringWriter out;
      StringWriter err;
      EXPECT_FALSE(cli::execute(root, words, out, err));
      EXPECT_EQ(err.text(), "");
      const std::string& script = out.text();
      EXPECT_NE(script.find(c.marker), std::string::npos) << c.shell;
      // The longer name must be searched for: "__complete" is its beginning and would be found in
      // both kinds of script.
      const bool asksNoDesc = script.find("__completeNoDesc") != std::string::npos;
      EXPECT_EQ(asksNoDesc, !descriptions) << c.shell;
      // A marker left in the text means that the template was not filled in completely.
      for (const char* placeholder : {"@PROG@", "@IDENT@", "@COMPLETE@", "@DESC@"})
        EXPECT_EQ(script.find(placeholder), std::string::npos) << c.shell << " " << placeholder;
      // The distance from the start of the table is the row's index, 0 to 3, and is cast to the
      // enum, so the rows must stand in the enum's order. It works only while c is a reference
      // into the array; a copy would have an unrelated address.
      EXPECT_EQ(script,
                cli::completionScript(static_cast<cli::Shell>(&c - cases), "tolvar", descriptions));
    }
  }
}

}  // namespace
}  // namespace tolvar
