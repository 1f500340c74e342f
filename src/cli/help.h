#pragma once

#include <string>
#include <vector>

#include "command.h"

// Help and usage texts: pure functions of a command, one per section, shared by
// the help output and the man pages so that the two never disagree.
namespace cli {

// The help text of cmd: its description, an empty line, then its usage text.
std::string helpText(const Command& cmd);

// The usage text of cmd, ending in one line break.
std::string usageText(const Command& cmd);

// The long description of cmd, or the short one, without trailing white space.
std::string description(const Command& cmd);

// The lines after "Usage:" without their indentation: "tolvar ci logs [flags]",
// "tolvar ci [command]".
std::vector<std::string> usageLines(const Command& cmd);

// The children that "Available Commands:" lists, in order of name (byte-wise);
// empty when cmd has no listed child.
std::vector<const Command*> listedChildrenByName(const Command& cmd);

// A flag as its help line begins: "-h, --help", "--run int".
std::string flagSyntax(const Flag& flag);

// A flag's help text with its default where that is not the zero value:
// "Container name inside the pod (default \"forgejo\")".
std::string flagHelp(const Flag& flag);

}  // namespace cli
