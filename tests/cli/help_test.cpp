/*
 * Checks the help and usage texts, the help flag a run attaches, and how flags are named and
 * defined. The layout tests wrap a small tree in a Program without built-ins, so that only the
 * tree's own commands appear in the text. The help flag tests show how two objects share the work:
 * a Command keeps the flags it defined, while Program::flags() also gives the help flag once
 * attachHelpFlag() was called for that command. parseFlags() works on that combined list, and
 * helpRequested() reads the outcome.
 */
#include "help.h"

#include <gtest/gtest.h>

#include "cli_tree.h"
#include "command.h"
#include "parse.h"
#include "program.h"
#include "test_data.h"

namespace cli {
namespace {

using testing::add;
using testing::Words;

std::string readGolden(const std::string& name) {
  return tolvar::testing::readTestData("help/" + name);
}

// Widths grow with the longest child name (hidden ones too) and the longest flag;
// both count code points.
TEST(HelpLayout, PaddingSortingAndDefaults) {
  // The long text ends in blank lines with a tab and U+3000, the ideographic space, so that white
  // space beyond ASCII is covered too.
  Command root("tool", "A tool", "Tool that does things.\n\n \t\xE3\x80\x80\n");
  add(root, "zeta", "Last by name", true);
  Command& grp = add(root, "grp", "A group", false);
  add(grp, "leaf", "A leaf", true);
  add(root, "empty", "Not listed: no action, no children", false);
  add(root, "a-very-long-hidden-command", "Hidden", true).hidden = true;
  // Only the first word is the command's name; the rest shows how to call it.
  Command& leaf = add(root, "deploy [flags] <file>", "Deploys", true);

  std::string s, q, m, hidden, e;
  int64_t count = 0, zero = 0;
  bool verbose = false, quiet = false;
  // The quote and the newline in the default have to be shown within a single help line.
  leaf.stringFlag(&s, "name", "x\"y\n", "the name");
  leaf.intFlag(&count, "count", -5, "how many");
  leaf.intFlag(&zero, "zero", 0, "nothing by default");
  leaf.boolFlag(&verbose, "verbose", true, "talk");
  leaf.boolFlag(&quiet, "quiet", false, "");
  leaf.stringFlag(&m, "multi", "", "first line\nsecond line");
  leaf.stringFlag(&hidden, "internal", "", "never shown").hidden(true);
  // The letter is two bytes but one code point, so padding counted in bytes would shift this line.
  leaf.stringFlag(&e, "elan", "", "accented shorthand").shorthand("\xC3\xA9");
  // The tree as it stands, without the parser's commands.
  Program program(root, Program::Builtins::None);
  // Only leaf and root get the help flag; grp has none, so its usage covers a command without
  // flags.
  program.attachHelpFlag(leaf);
  program.attachHelpFlag(root);

  EXPECT_EQ(helpText(program, root), readGolden("layout_root.txt"));
  EXPECT_EQ(helpText(program, leaf), readGolden("layout_leaf.txt"));
  EXPECT_EQ(usageText(program, grp), readGolden("layout_group_usage.txt"));
}

TEST(HelpLayout, ListsChildrenByNameButSuggestsInRegistrationOrder) {
  Command root("app", "");
  add(root, "cz", "", true);
  add(root, "ca", "", true);
  const Program program(root, Program::Builtins::None);
  EXPECT_EQ(suggestionsFor(program, root, "c"), (Words{"cz", "ca"}));
  const std::string usage = usageText(program, root);
  // The blanks around the names make the search hit the list entries and not parts of other words.
  EXPECT_LT(usage.find("  ca "), usage.find("  cz "));
}

// The help flag belongs to the run: the command keeps the flags it defined.
TEST(HelpFlag, AttachedOnceWithShorthandUnlessTaken) {
  Command cmd("cmd", "");
  bool other = false;
  cmd.boolFlag(&other, "hop", false, "").shorthand("h");
  Program program(cmd, Program::Builtins::None);
  program.attachHelpFlag(cmd);
  // The second call is deliberate: the list must still hold one help flag.
  program.attachHelpFlag(cmd);
  const FlagList flags = program.flags(cmd);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[1]->name(), "help");
  // hop already has the shorthand h, so the help flag goes without one and can be given only as
  // --help.
  EXPECT_EQ(flags[1]->shorthand(), "");
  EXPECT_EQ(flags[1]->usage(), "help for cmd");
  EXPECT_EQ(cmd.flags().size(), 1u);
  EXPECT_FALSE(program.helpRequested(cmd));
  // The list holds pointers, so parsing through it sets the very flag that helpRequested() looks
  // at.
  ASSERT_TRUE(parseFlags(flags, {"--help"}).ok());
  EXPECT_TRUE(program.helpRequested(cmd));

  Command plain("plain", "");
  Program other_run(plain, Program::Builtins::None);
  // No help flag exists before it is attached, even for a command without flags.
  EXPECT_TRUE(other_run.flags(plain).empty());
  other_run.attachHelpFlag(plain);
  ASSERT_EQ(other_run.flags(plain).size(), 1u);
  EXPECT_EQ(flagDisplayName(*other_run.flags(plain)[0]), "-h, --help");
}

// A command's own bool flag named help stands for the help flag.
TEST(HelpFlag, AnOwnHelpFlagServesInstead) {
  Command cmd("cmd", "");
  bool mine = false;
  cmd.boolFlag(&mine, "help", false, "my own help");
  Program program(cmd, Program::Builtins::None);
  program.attachHelpFlag(cmd);
  ASSERT_EQ(program.flags(cmd).size(), 1u);
  ASSERT_TRUE(parseFlags(program.flags(cmd), {"--help"}).ok());
  // One flag serves both readers: parsing writes the command's own variable, and the program takes
  // the same flag as the request for help.
  EXPECT_TRUE(mine);
  EXPECT_TRUE(program.helpRequested(cmd));
}

// One name for a flag wherever it is shown: help lines, messages.
TEST(FlagDisplayName, ShorthandFirst) {
  Command cmd("cmd", "");
  std::string s;
  int64_t n = 0;
  EXPECT_EQ(flagDisplayName(cmd.stringFlag(&s, "elan", "", "").shorthand("\xC3\xA9")),
            "-\xC3\xA9, --elan");
  EXPECT_EQ(flagDisplayName(cmd.intFlag(&n, "run", 0, "")), "--run");
  EXPECT_EQ(flagSyntax(*cmd.findFlag("elan")), "-\xC3\xA9, --elan string");
  EXPECT_EQ(flagSyntax(*cmd.findFlag("run")), "--run int");
}

// A definition returns its flag for chaining; the flag stays where it is while
// more are defined.
TEST(FlagDefinition, ReturnsTheFlagForChaining) {
  Command cmd("cmd", "");
  std::string host;
  bool b = false;
  Flag& first = cmd.stringFlag(&host, "host", "forge", "the host").shorthand("H");
  // Enough definitions to make a growing container move its elements; the reference taken above
  // must still be valid.
  for (int i = 0; i < 64; ++i)
    cmd.boolFlag(&b, "b" + std::to_string(i), false, "");
  EXPECT_EQ(&first, cmd.findFlag("host"));
  EXPECT_EQ(first.shorthand(), "H");
  EXPECT_EQ(first.type(), FlagType::String);
  EXPECT_EQ(first.defaultText(), "forge");
  // Defining the flag already writes the default into the variable, with nothing parsed yet.
  EXPECT_EQ(host, "forge");
  EXPECT_EQ(cmd.findFlag("b0")->type(), FlagType::Bool);
}

}  // namespace
}  // namespace cli
