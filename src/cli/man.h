#pragma once

#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "program.h"

// Manual pages in roff (man macros), made from the same pieces as the help text.
namespace cli {

// One entry of a section that the command tree does not hold: a tagged paragraph
// (the tag in bold, as "FORGEJO_TOKEN"), or a plain one when tag is empty. Blank
// lines in text start new paragraphs under the same tag.
struct ManEntry {
  std::string tag;
  std::string text;
};

// A section the program adds to a page, as ENVIRONMENT, FILES or EXIT STATUS.
struct ManSection {
  std::string title;
  std::vector<ManEntry> entries;
};

// What a page says beyond its command.
struct ManPageSettings {
  std::string section = "1";
  // The footer's source, as "tolvar 0.1.0".
  std::string source;
  // The footer's date, as "2026-12-18"; may be empty.
  std::string date;
  // The header's title of the manual, as "User Commands".
  std::string manual = "User Commands";
  // The program's own sections of a command's page, in their order; may be empty.
  std::function<std::vector<ManSection>(const Command&)> sections;
};

// Whether cmd has a page of its own: the root, and every listed command that
// keeps its ownManPage. SEE ALSO names only those.
bool hasManPage(const Program& program, const Command& cmd);

// The commands with pages of their own, parents before children, in order of
// registration.
std::vector<const Command*> manPageCommands(const Program& program);

// The page's name: the command path joined by "-" ("tolvar-ci-logs").
std::string manPageName(const Command& cmd);

// The whole page of cmd: NAME, SYNOPSIS (the usage lines), DESCRIPTION (the
// description; a paragraph that begins with the line "Examples:" becomes
// EXAMPLES), COMMANDS (the children that help lists), OPTIONS (the visible flags
// with their help texts and defaults, as help shows them), SUBCOMMANDS (usage,
// description and flags of listed children without a page of their own), the
// sections that settings.sections gives, EXAMPLES and SEE ALSO (parent and
// children with pages). Help flags show where program attached them.
std::string manPage(const Program& program, const Command& cmd, const ManPageSettings& settings);

}  // namespace cli
