#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "program.h"

// Help and usage texts: pure functions of a command, one per section, shared by
// the help output and the man pages so that the two never disagree.
namespace cli {

// The help text of cmd in program: its description, an empty line, then its
// usage text.
std::string helpText(const Program& program, const Command& cmd);

// The usage text of cmd in program, ending in one line break.
std::string usageText(const Program& program, const Command& cmd);

// The long description of cmd, or the short one, without trailing white space.
std::string description(const Command& cmd);

// The lines after "Usage:" without their indentation: "tolvar ci logs [flags]",
// "tolvar ci [command]".
std::vector<std::string> usageLines(const Program& program, const Command& cmd);

// cmd's flags that help shows, the attached help flag among them, in order of
// name (byte-wise).
FlagList visibleFlagsByName(const Program& program, const Command& cmd);

// A flag as its help line begins: its display name and type word, as in
// "-h, --help", "--run int".
std::string flagSyntax(const Flag& flag);

// A flag's help text with its default where that is not the zero value:
// "Container name inside the pod (default \"forgejo\")".
std::string flagHelp(const Flag& flag);

}  // namespace cli
