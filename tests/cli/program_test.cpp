#include "program.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli_tree.h"
#include "command.h"

namespace cli {
namespace {

using testing::add;
using testing::Words;

Words namesOf(const std::vector<const Command*>& commands) {
  Words names;
  for (const Command* cmd : commands)
    names.push_back(cmd->name());
  return names;
}

// The parser's own commands stand beside the tree by rule.
TEST(Program, ParserCommandsBesideTheTree) {
  Command root("app", "");
  add(root, "grp", "", false);
  add(root, "run", "", true);
  Program program(root);
  EXPECT_EQ(namesOf(program.children(root)), (Words{"grp", "run", "help", "completion"}));
  EXPECT_EQ(root.children().size(), 2u);
  // help is never listed, but help lists it; grp has nothing to list.
  EXPECT_EQ(namesOf(program.listedChildren(root)), (Words{"completion", "help", "run"}));
  ASSERT_NE(program.findChild(root, "help"), nullptr);
  EXPECT_TRUE(program.isHelpCommand(*program.findChild(root, "help")));
  EXPECT_EQ(program.findChild(root, "__complete"), nullptr);
  EXPECT_EQ(program.findChild(root, "help")->parent(), &root);
  EXPECT_EQ(program.findChild(root, "completion")->children().front()->commandPath(),
            "app completion bash");

  // __complete is there once the line reaches it, and only then.
  ASSERT_TRUE(program.resolveLine({"run"}).ok());
  EXPECT_FALSE(program.servesCompletion());
  EXPECT_EQ(program.findChild(root, "__complete"), nullptr);
  tolvar::Result<Invocation> found = program.resolveLine({"__completeNoDesc", "r"});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->command->name(), "__complete");
  EXPECT_EQ(found->calledAs, "__completeNoDesc");
  EXPECT_TRUE(program.servesCompletion());
  EXPECT_EQ(namesOf(program.children(root)),
            (Words{"grp", "run", "help", "__complete", "completion"}));
}

TEST(Program, TheToolsOwnCompletionAndAnEmptyRoot) {
  Command root("app", "");
  add(root, "completion", "Mine", true);
  const Program program(root);
  EXPECT_EQ(namesOf(program.children(root)), (Words{"completion", "help"}));
  EXPECT_EQ(program.findChild(root, "completion"), root.children().front().get());

  // No help on a root without commands of its own; completion still comes.
  Command bare("bare", "");
  const Program alone(bare);
  EXPECT_EQ(namesOf(alone.children(bare)), (Words{"completion"}));
  const Program plain(root, Program::Builtins::None);
  EXPECT_EQ(namesOf(plain.children(root)), (Words{"completion"}));
}

}  // namespace
}  // namespace cli
