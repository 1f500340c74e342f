#include "man.h"

#include <gtest/gtest.h>

#include "command.h"
#include "test_data.h"

namespace cli {
namespace {

std::string readGolden(const std::string& name) {
  return tolvar::testing::readTestData("man/" + name);
}

Command& add(Command& parent, const std::string& use, const std::string& shortDesc, bool runnable) {
  Command& child = parent.addCommand(std::make_unique<Command>(use, shortDesc));
  if (runnable)
    child.action = [](Command&, const std::vector<std::string>&, const Streams&) {
      return tolvar::Status{};
    };
  return child;
}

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
  deploy.stringFlag(&hidden, "internal", "", "never shown");
  deploy.flags().back().hidden = true;
  deploy.stringFlag(&elan, "elan", "", "accented shorthand");
  deploy.flags().back().shorthand = "\xC3\xA9";
  attachHelpFlag(root);
  attachHelpFlag(deploy);

  ManPageSettings settings;
  settings.source = "tool 1.2";
  settings.date = "2026-01-02";
  EXPECT_EQ(manPageName(deploy), "tool-deploy");
  EXPECT_EQ(manPage(root, settings), readGolden("tool.1"));
  EXPECT_EQ(manPage(deploy, settings), readGolden("tool-deploy.1"));

  // A listed child without a page of its own is described in full in its
  // parent's page, and SEE ALSO names only the pages that exist.
  settings.hasPage = [&grp](const Command& cmd) { return &cmd != &grp; };
  EXPECT_EQ(manPage(root, settings), readGolden("tool_without_grp_page.1"));
}

}  // namespace
}  // namespace cli
