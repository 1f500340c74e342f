#include "man.h"

#include <gtest/gtest.h>

#include "cli_tree.h"
#include "command.h"
#include "program.h"
#include "test_data.h"

namespace cli {
namespace {

std::string readGolden(const std::string& name) {
  return tolvar::testing::readTestData("man/" + name);
}

using testing::add;

// Pages of a small tree whose texts hold what roff would otherwise read itself:
// backslashes, leading dots, quotes, minus signs, non-ASCII letters, indented
// lines, an examples paragraph, a help text of two lines and an empty one.
TEST(ManPage, SectionsAndEscapesOfASmallTree) {
  Command root("tool", "A tool \\ for 'things'",
               "Tool that does things.\n"
               ".starts with a dot, \"quoted\", `backquoted`, caf\xC3\xA9\n"
               "\n"
               "Run it as\n"
               "  tool deploy -n x\n"
               "    --verbose\n"
               "and see.\n"
               "\n"
               "Examples:\n"
               "  tool deploy --name x   # deploy x\n"
               "  tool grp leaf          # a leaf\n"
               " \t\n");
  Command& deploy = add(root, "deploy [flags] <file>", "Deploys", true);
  Command& grp = add(root, "grp", "A group", false);
  add(grp, "leaf", "A leaf", true);
  add(root, "secret", "Hidden", true).hidden = true;
  add(root, "empty", "Not listed: no action, no children", false);

  std::string name, multi, hidden, elan;
  int64_t count = 0;
  bool verbose = false, quiet = false;
  deploy.stringFlag(&name, "name", "x\"y\\", "the name");
  deploy.intFlag(&count, "count", -5, "how many");
  deploy.boolFlag(&verbose, "verbose", true, "talk");
  deploy.boolFlag(&quiet, "quiet", false, "");
  deploy.stringFlag(&multi, "multi", "", "first line\nsecond line");
  deploy.stringFlag(&hidden, "internal", "", "never shown").hidden(true);
  deploy.stringFlag(&elan, "elan", "", "accented shorthand").shorthand("\xC3\xA9");
  // The tree as it stands, the help flag where a run attached it.
  Program program(root, Program::Builtins::None);
  program.attachHelpFlag(root);
  program.attachHelpFlag(deploy);

  ManPageSettings settings;
  settings.source = "tool 1.2";
  settings.date = "2026-01-02";
  EXPECT_EQ(manPageName(deploy), "tool-deploy");
  EXPECT_EQ(manPage(program, root, settings), readGolden("tool.1"));
  EXPECT_EQ(manPage(program, deploy, settings), readGolden("tool-deploy.1"));

  // A listed child without a page of its own is described in full in its
  // parent's page, and SEE ALSO names only the pages that exist.
  grp.ownManPage = false;
  EXPECT_EQ(manPage(program, root, settings), readGolden("tool_without_grp_page.1"));
}

// The program's own sections stand after the tree's and before EXAMPLES, in the
// order given, with their tags in bold, their paragraphs kept and their text
// escaped; a command they have none for keeps its page as it was.
TEST(ManPage, TheProgramsOwnSections) {
  Command root("tool", "A tool",
               "Tool.\n"
               "\n"
               "Examples:\n"
               "  tool run\n");
  add(root, "run", "Runs", true);
  Program program(root, Program::Builtins::None);

  ManPageSettings settings;
  settings.source = "tool 1.2";
  settings.date = "2026-01-02";
  const std::string plain = manPage(program, root, settings);
  settings.sections = [](const Command& cmd) -> std::vector<ManSection> {
    if (cmd.parent() != nullptr)
      return {};
    return {{"Environment",
             {{"", "Read at start-up.\n\n.A second paragraph, with a \\ and a -."},
              {"TOOL_TOKEN", "The token.\n\nNever printed."},
              {"http_proxy, no_proxy", "Proxies, as curl reads them."}}},
            {"Exit status", {{"0", "Done."}, {"1", "Failed."}}}};
  };
  EXPECT_EQ(manPage(program, root, settings), readGolden("tool_with_sections.1"));
  const Command& run = *program.findChild(root, "run");
  ManPageSettings without = settings;
  without.sections = nullptr;
  EXPECT_EQ(manPage(program, run, settings), manPage(program, run, without));
  EXPECT_EQ(plain.find(".SH ENVIRONMENT"), std::string::npos);
}

std::vector<std::string> pageNames(const Program& program) {
  std::vector<std::string> names;
  for (const Command* cmd : manPageCommands(program))
    names.push_back(manPageName(*cmd));
  return names;
}

// The root and every listed command have pages, parents first; `help` and the
// hidden ones have none, and the shells of `completion` are in its page.
TEST(ManPage, WhichCommandsHavePages) {
  Command root("app", "");
  Command& grp = add(root, "grp", "", false);
  add(grp, "leaf", "", true);
  add(grp, "secret", "", true).hidden = true;
  add(root, "empty", "", false);
  add(root, "run", "", true);
  const Program program(root);
  EXPECT_EQ(pageNames(program), (std::vector<std::string>{"app", "app-grp", "app-grp-leaf",
                                                          "app-run", "app-completion"}));
  const Command& completion = *program.findChild(root, "completion");
  EXPECT_FALSE(hasManPage(program, *completion.children().front()));
  EXPECT_FALSE(hasManPage(program, *program.findChild(root, "help")));

  grp.ownManPage = false;
  EXPECT_EQ(pageNames(program),
            (std::vector<std::string>{"app", "app-grp-leaf", "app-run", "app-completion"}));
}

// The page of `completion` describes its shells in full, with their flags.
TEST(ManPage, CompletionDescribesItsShells) {
  Command root("app", "");
  add(root, "run", "", true);
  Program program(root);
  const Command& completion = *program.findChild(root, "completion");
  for (const auto& shell : completion.children())
    program.attachHelpFlag(*shell);
  const std::string page = manPage(program, completion, ManPageSettings{});
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    EXPECT_NE(page.find(std::string(".SS app completion ") + shell + "\n"), std::string::npos)
        << shell;
  }
  EXPECT_NE(page.find("\\fB\\-h, \\-\\-help\\fR\nhelp for bash\n"), std::string::npos);
  const std::string seeAlso = ".SH SEE ALSO\n\\fBapp\\fR(1)\n";
  ASSERT_GE(page.size(), seeAlso.size());
  EXPECT_EQ(page.substr(page.size() - seeAlso.size()), seeAlso);
}

}  // namespace
}  // namespace cli
