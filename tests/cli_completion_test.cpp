#include "cli/completion.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ci_logs.h"
#include "ci_logs_complete.h"
#include "cli/command.h"
#include "io.h"

namespace tolvar {
namespace {

// The real command tree, with stand-ins for the live values that show what the
// completer saw of the line. One tree serves one command line, as in the program.
class Tree {
 public:
  Tree() : root_("tolvar", "MIRQ tolvar monorepo toolkit") {
    registerCiCommands(root_, options_);
    cli::Command& logs = *root_.children().front()->children().front();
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
    logs.setValueCompleter("task", [this](const cli::Command&, std::string_view) {
      return std::vector<cli::Candidate>{{"1326", "build of run " + std::to_string(options_.run)}};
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
  LogsOptions options_;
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
      const bool asksNoDesc = script.find("__completeNoDesc") != std::string::npos;
      EXPECT_EQ(asksNoDesc, !descriptions) << c.shell;
      for (const char* placeholder : {"@PROG@", "@IDENT@", "@COMPLETE@", "@DESC@"})
        EXPECT_EQ(script.find(placeholder), std::string::npos) << c.shell << " " << placeholder;
      EXPECT_EQ(script,
                cli::completionScript(static_cast<cli::Shell>(&c - cases), "tolvar", descriptions));
    }
  }
}

// A forge whose answers are looked up by URL; each request moves the clock on.
struct FakeForge {
  std::map<std::string, std::string> bodies;  // by how the URL begins; others get a 404
  int64_t now = 1000;
  int64_t stepMs = 10;
  std::vector<std::string> urls;
  std::vector<long> timeouts;  // as set before each request
  int clientsMade = 0;
  std::vector<std::string> teaHosts;
  std::string envToken = "env-token";
  std::string teaToken;

  class Client : public HttpClient {
   public:
    explicit Client(FakeForge& forge) : forge_(forge) {}
    Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) override {
      forge_.urls.push_back(url);
      forge_.now += forge_.stepMs;
      for (const auto& [name, value] : headers) {
        if (name == "Authorization")
          forge_.authorizations.push_back(value);
      }
      for (const auto& [start, body] : forge_.bodies) {
        if (url.compare(0, start.size(), start) == 0)
          return HttpResponse{200, body};
      }
      return HttpResponse{404, "{\"message\":\"not found\"}"};
    }
    void setTimeoutMs(long ms) override { forge_.timeouts.push_back(ms); }

   private:
    FakeForge& forge_;
  };
  std::vector<std::string> authorizations;

  LiveValuesDeps deps() {
    return LiveValuesDeps{
        [this](const char* name) { return std::string(name) == "FORGEJO_TOKEN" ? envToken : ""; },
        [this](std::string_view host) {
          teaHosts.emplace_back(host);
          return teaToken;
        },
        [this](long) -> std::unique_ptr<HttpClient> {
          ++clientsMade;
          return std::make_unique<Client>(*this);
        },
        [this] { return now; },
    };
  }
};

LogsOptions optionsFor(std::string host) {
  LogsOptions o;
  o.host = std::move(host);
  o.repo = "o/n";
  return o;
}

const char* kRunsOfMain =
    R"({"workflow_runs":[{"id":11,"index_in_repo":862,"title":"Fix the build","status":"success"},)"
    R"({"id":10,"index_in_repo":861,"title":"Add a cache","status":"failure"}]})";
const char* kMainUrl =
    "https://h:8443/api/v1/repos/o/n/actions/runs?ref=refs%2Fheads%2Fmain&limit=20";

std::vector<std::string> valuesOf(const std::vector<cli::Candidate>& candidates) {
  std::vector<std::string> out;
  for (const cli::Candidate& c : candidates)
    out.push_back(c.value + " " + c.description);
  return out;
}

TEST(LiveValues, RunsOfTheLinesSelection) {
  FakeForge forge;
  forge.bodies[kMainUrl] = kRunsOfMain;
  EXPECT_EQ(valuesOf(runCandidates(optionsFor("h:8443"), forge.deps())),
            (std::vector<std::string>{"862 Fix the build [success]", "861 Add a cache [failure]"}));
  EXPECT_EQ(forge.authorizations, std::vector<std::string>{"token env-token"});

  FakeForge branch;
  LogsOptions o = optionsFor("h:8443");
  o.branch = "feat/foo";
  branch.bodies
      ["https://h:8443/api/v1/repos/o/n/actions/runs?ref=refs%2Fheads%2Ffeat%2Ffoo&limit=20"] =
      R"({"workflow_runs":[{"id":3,"index_in_repo":850,"title":"Try","status":"running"}]})";
  EXPECT_EQ(valuesOf(runCandidates(o, branch.deps())),
            std::vector<std::string>{"850 Try [running]"});

  // A pull request without --branch: its head branch first, as the action does.
  FakeForge pr;
  o = optionsFor("h:8443");
  o.pr = 42;
  pr.bodies["https://h:8443/api/v1/repos/o/n/pulls/42"] = R"({"head":{"ref":"main"}})";
  pr.bodies[kMainUrl] = kRunsOfMain;
  pr.bodies["https://h:8443/api/v1/repos/o/n/actions/runs?limit=50"] =
      R"({"workflow_runs":[{"id":12,"index_in_repo":863,"prettyref":"#42","title":"PR","status":"waiting"}]})";
  EXPECT_EQ(valuesOf(runCandidates(o, pr.deps())),
            (std::vector<std::string>{"862 Fix the build [success]", "861 Add a cache [failure]",
                                      "863 PR [waiting]"}));
}

TEST(LiveValues, TasksOfTheRunOnTheLine) {
  FakeForge forge;
  forge.bodies["https://h/api/v1/repos/o/n/actions/tasks?limit=50&page=1"] =
      R"({"workflow_runs":[{"id":1327,"name":"test","run_number":862,"status":"failure"},)"
      R"({"id":1326,"name":"build","run_number":862,"status":"success"},)"
      R"({"id":1300,"name":"build","run_number":861,"status":"success"}]})";
  LogsOptions o = optionsFor("h");
  EXPECT_TRUE(taskCandidates(o, forge.deps()).empty()) << "no --run, no tasks";
  EXPECT_TRUE(forge.urls.empty());
  o.run = 862;
  EXPECT_EQ(valuesOf(taskCandidates(o, forge.deps())),
            (std::vector<std::string>{"1327 test [failure]", "1326 build [success]"}));
}

TEST(LiveValues, TokenFromTheEnvironmentElseFromTeaForTheHost) {
  FakeForge forge;
  forge.bodies[kMainUrl] = kRunsOfMain;
  forge.envToken = "";
  EXPECT_TRUE(runCandidates(optionsFor("h:8443"), forge.deps()).empty());
  EXPECT_EQ(forge.teaHosts, std::vector<std::string>{"h:8443"});
  EXPECT_TRUE(forge.urls.empty()) << "nothing is asked without a token";

  forge.teaToken = "tea-token";
  EXPECT_EQ(runCandidates(optionsFor("h:8443"), forge.deps()).size(), 2u);
  EXPECT_EQ(forge.authorizations, std::vector<std::string>{"token tea-token"});

  FakeForge env;
  env.bodies[kMainUrl] = kRunsOfMain;
  env.teaToken = "tea-token";
  EXPECT_EQ(runCandidates(optionsFor("h:8443"), env.deps()).size(), 2u);
  EXPECT_TRUE(env.teaHosts.empty()) << "FORGEJO_TOKEN comes first";
}

TEST(LiveValues, FailuresMeanNoValues) {
  FakeForge forge;  // every URL answers 404
  LogsOptions o = optionsFor("h");
  EXPECT_TRUE(runCandidates(o, forge.deps()).empty());
  o.run = 5;
  EXPECT_TRUE(taskCandidates(o, forge.deps()).empty());
  forge.bodies["https://h/api/v1/repos/o/n/actions/runs?ref=refs%2Fheads%2Fmain&limit=20"] = "{";
  EXPECT_TRUE(runCandidates(optionsFor("h"), forge.deps()).empty());
}

TEST(LiveValues, AllRequestsShareOneBudget) {
  // Each request takes 1.5 s: the second gets what is left, the third none.
  FakeForge forge;
  forge.stepMs = 1500;
  LogsOptions o = optionsFor("h");
  o.pr = 42;
  forge.bodies["https://h/api/v1/repos/o/n/pulls/42"] = R"({"head":{"ref":"main"}})";
  forge.bodies["https://h/api/v1/repos/o/n/actions/runs?ref=refs%2Fheads%2Fmain&limit=20"] =
      kRunsOfMain;
  forge.bodies["https://h/api/v1/repos/o/n/actions/runs?limit=50"] = R"({"workflow_runs":[]})";
  EXPECT_TRUE(runCandidates(o, forge.deps()).empty());
  EXPECT_EQ(forge.timeouts, (std::vector<long>{2000, 500}));
  EXPECT_EQ(forge.urls.size(), 2u);
  EXPECT_EQ(forge.clientsMade, 1);  // one connection for the whole request
}

}  // namespace
}  // namespace tolvar
