// Help and usage texts.
#include "help.h"

#include <algorithm>
#include <string_view>

#include "text/quote.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace cli {
namespace {

using tolvar::text::codePointCount;
using tolvar::text::padRight;

// With names no longer than this, each is padded to 11 columns and a blank follows, so
// descriptions start 12 columns after the names do; one child of 14 characters moves them all to
// 15.
constexpr size_t kMinNamePadding = 11;

// s without trailing Unicode white space; invalid bytes are never white space.
std::string trimRightSpace(std::string_view s) {
  // keep is the end of the last character that is not white space. The scan runs forward because
  // characters have varying lengths: "a b  " ends with keep at 3, so the inner blank stays.
  size_t keep = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    const tolvar::text::Decoded d = tolvar::text::decodeRune(s.substr(pos));
    pos += d.size;
    if (d.rune == tolvar::text::kInvalidRune || !tolvar::text::isSpace(d.rune))
      keep = pos;
  }
  return std::string(s.substr(0, keep));
}

bool runnable(const Command& cmd) {
  return static_cast<bool>(cmd.action);
}

// A command whose children are all unlisted gets no "[command]" usage line.
bool hasListedChild(const Program& program, const Command& cmd) {
  const std::vector<const Command*> children = program.children(cmd);
  return std::any_of(children.begin(), children.end(),
                     [&program](const Command* child) { return program.isListed(*child); });
}

// Zero is recognised by its text, so this depends on defaultText() writing exactly "0" and
// "false".
bool isZeroDefault(const Flag& flag) {
  switch (flag.type()) {
    case FlagType::String:
      return flag.defaultText().empty();
    case FlagType::Int:
      return flag.defaultText() == "0";
    case FlagType::Bool:
      return flag.defaultText() == "false";
  }
  return false;
}

// One line per visible flag, sorted by name, help texts in one column.
std::string flagLines(const FlagList& flags) {
  // Two passes: the help column is known only once the widest left part has been measured.
  std::vector<std::string> lefts;
  size_t widest = 0;
  for (const Flag* flag : flags) {
    // Without a shorthand, six blanks stand for the indentation of two plus the four columns of
    // "-h, ", so that the long names line up.
    std::string left = (flag->shorthand().empty() ? "      " : "  ") + flagSyntax(*flag);
    widest = std::max(widest, codePointCount(left));
    lefts.push_back(std::move(left));
  }

  // "  -h, --help" is 12 wide and "      --run int" 15, so both help texts start at column 18.
  // Widths are code points, not bytes.
  const size_t column = widest + 3;
  std::string text;
  for (size_t i = 0; i < flags.size(); ++i) {
    // A help text of several lines continues in the help column.
    std::string indented;
    for (const char c : flagHelp(*flags[i])) {
      indented.push_back(c);
      if (c == '\n')
        indented.append(column, ' ');
    }
    text += padRight(lefts[i], column) + indented + "\n";
  }
  return text;
}

}  // namespace

std::string description(const Command& cmd) {
  return trimRightSpace(cmd.longDesc.empty() ? cmd.shortDesc : cmd.longDesc);
}

// Each line has to begin with cmd.commandPath(): the man page's synopsis cuts that many bytes off
// the front and sets them in bold.
std::vector<std::string> usageLines(const Program& program, const Command& cmd) {
  std::vector<std::string> lines;
  if (runnable(cmd)) {
    std::string line = cmd.parent() ? cmd.parent()->commandPath() + " " + cmd.use : cmd.use;
    // A use text that already holds "[flags]" keeps it where it stands; otherwise it goes last,
    // and only if a visible flag exists.
    if (!visibleFlagsByName(program, cmd).empty() && line.find("[flags]") == std::string::npos)
      line += " [flags]";
    lines.push_back(std::move(line));
  }
  if (hasListedChild(program, cmd))
    lines.push_back(cmd.commandPath() + " [command]");
  return lines;
}

FlagList visibleFlagsByName(const Program& program, const Command& cmd) {
  FlagList flags;
  for (const Flag* flag : program.flags(cmd)) {
    if (!flag->hidden())
      flags.push_back(flag);
  }
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return flags;
}

// A Bool flag gets no type word, as it needs no value. The man page splits this text at the first
// blank after "--", so the type word must follow a single blank.
std::string flagSyntax(const Flag& flag) {
  std::string syntax = flagDisplayName(flag);
  if (flag.type() == FlagType::String)
    syntax += " string";
  else if (flag.type() == FlagType::Int)
    syntax += " int";
  return syntax;
}

std::string flagHelp(const Flag& flag) {
  std::string help = flag.usage();
  if (!isZeroDefault(flag)) {
    help += " (default ";
    // Only strings are quoted: (default "forgejo") but (default 20).
    help += flag.type() == FlagType::String ? tolvar::text::quote(flag.defaultText())
                                            : flag.defaultText();
    help += ")";
  }
  return help;
}

std::string usageText(const Program& program, const Command& cmd) {
  std::string text = "Usage:";
  for (const std::string& line : usageLines(program, cmd))
    text += "\n  " + line;
  const std::vector<const Command*> listed = program.listedChildren(cmd);
  if (!listed.empty()) {
    // The column counts every child, hidden ones too.
    size_t width = kMinNamePadding;
    for (const Command* child : program.children(cmd))
      width = std::max(width, codePointCount(child->name()));
    text += "\n\nAvailable Commands:";
    for (const Command* child : listed)
      text += "\n  " + padRight(child->name(), width) + " " + child->shortDesc;
  }
  const FlagList flags = visibleFlagsByName(program, cmd);
  // flagLines ends in a line break; trimming it lets the next section's "\n\n" leave exactly one
  // empty line, and lets the text end in one line break.
  if (!flags.empty())
    text += "\n\nFlags:\n" + trimRightSpace(flagLines(flags));
  if (!listed.empty()) {
    text += "\n\nUse \"" + cmd.commandPath() +
            " [command] --help\" for more information about a command.";
  }
  text += "\n";
  return text;
}

std::string helpText(const Program& program, const Command& cmd) {
  std::string text;
  const std::string about = description(cmd);
  if (!about.empty())
    text += about + "\n\n";
  // A command with neither action nor children has no usage to show, so its help is the
  // description alone, or empty without one.
  if (runnable(cmd) || !program.children(cmd).empty())
    text += usageText(program, cmd);
  return text;
}

}  // namespace cli
