// Writes the manual pages of tolvar into a directory, at build time: one page
// for the root and each listed command below it, except the shells of
// `completion`, which its own page describes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "execute.h"
#include "logs.h"
#include "man.h"
#include "root.h"

namespace {

bool underCompletion(const cli::Command& cmd) {
  const cli::Command* parent = cmd.parent();
  return parent != nullptr && parent->parent() != nullptr &&
         parent->parent()->parent() == nullptr && parent->name() == "completion";
}

bool hasPage(const cli::Command& cmd) {
  return cmd.parent() == nullptr || (cli::isListed(cmd) && !underCompletion(cmd));
}

// The commands with pages, each command given its help flag on the way, as
// help shows them, also those described in their parent's page.
void collect(cli::Command& cmd, std::vector<cli::Command*>& out) {
  cli::attachHelpFlag(cmd);
  if (hasPage(cmd))
    out.push_back(&cmd);
  for (const auto& child : cmd.children())
    collect(*child, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY VERSION DATE\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const tolvar::RealEnv world;  // never reached: no action runs here
  const std::unique_ptr<cli::Command> root = tolvar::newRootCommand(world.env());
  cli::attachParserCommands(*root);

  cli::ManPageSettings settings;
  settings.source = root->name() + " " + argv[2];
  settings.date = argv[3];
  settings.hasPage = hasPage;

  std::vector<cli::Command*> commands;
  collect(*root, commands);
  for (cli::Command* cmd : commands) {
    const std::string path = dir + "/" + cli::manPageName(*cmd) + "." + settings.section;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << cli::manPage(*cmd, settings);
    out.close();
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
