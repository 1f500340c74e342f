// Writes the manual pages of tolvar into a directory, at build time, and the
// list of the pages it wrote, one file name a line, for the build and the
// packages to install.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "env.h"
#include "man.h"
#include "man_sections.h"
#include "program.h"
#include "root.h"

namespace {

// Every command shows its help flag, as its help does.
void attachHelpFlags(cli::Program& program, const cli::Command& cmd) {
  program.attachHelpFlag(cmd);
  for (const cli::Command* child : program.children(cmd))
    attachHelpFlags(program, *child);
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY VERSION DATE PAGE-LIST\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const tolvar::RealEnv world;  // never reached: no action runs here
  const std::unique_ptr<cli::Command> root = tolvar::newRootCommand(world.env());
  cli::Program program(*root);
  attachHelpFlags(program, *root);

  cli::ManPageSettings settings;
  settings.source = root->name() + " " + argv[2];
  settings.date = argv[3];
  settings.sections = tolvar::manSections;

  std::string list;
  for (const cli::Command* cmd : cli::manPageCommands(program)) {
    const std::string file = cli::manPageName(*cmd) + "." + settings.section;
    std::string path = dir;
    path.append("/").append(file);
    if (!writeFile(path, cli::manPage(program, *cmd, settings))) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
    list += file + "\n";
  }
  if (!writeFile(argv[4], list)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[4]);
    return 1;
  }
  return 0;
}
