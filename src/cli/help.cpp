// Help and usage texts, and suggestions for mistyped command names.
#include <algorithm>
#include <string_view>

#include "cli/parse.h"
#include "text/quote.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace cli {
namespace {

using tolvar::text::codePointCount;
using tolvar::text::decodeRune;
using tolvar::text::kInvalidRune;
using tolvar::text::padRight;

constexpr size_t kMinNamePadding = 11;
constexpr size_t kMaxSuggestionDistance = 2;

// s without trailing Unicode white space; invalid bytes are never white space.
std::string trimRightSpace(std::string_view s) {
  size_t keep = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    const tolvar::text::Decoded d = decodeRune(s.substr(pos));
    pos += d.size;
    if (d.rune == kInvalidRune || !tolvar::text::isSpace(d.rune))
      keep = pos;
  }
  return std::string(s.substr(0, keep));
}

bool runnable(const Command& cmd) {
  return static_cast<bool>(cmd.action);
}

bool hasListedChild(const Command& cmd) {
  return std::any_of(cmd.children().begin(), cmd.children().end(),
                     [](const auto& child) { return isListed(*child); });
}

bool hasVisibleFlag(const Command& cmd) {
  return std::any_of(cmd.flags().begin(), cmd.flags().end(),
                     [](const Flag& flag) { return !flag.hidden; });
}

bool isZeroDefault(const Flag& flag) {
  switch (flag.type) {
    case FlagType::String:
      return flag.defaultText.empty();
    case FlagType::Int:
      return flag.defaultText == "0";
    case FlagType::Bool:
      return flag.defaultText == "false";
  }
  return false;
}

std::string useLine(const Command& cmd) {
  std::string line = cmd.parent() ? cmd.parent()->commandPath() + " " + cmd.use : cmd.use;
  if (hasVisibleFlag(cmd) && line.find("[flags]") == std::string::npos)
    line += " [flags]";
  return line;
}

// One line per visible flag, sorted by name, help texts in one column.
std::string flagLines(const Command& cmd) {
  const std::vector<const Flag*> flags = visibleFlagsByName(cmd);

  std::vector<std::string> lefts;
  size_t widest = 0;
  for (const Flag* flag : flags) {
    std::string left = flag->shorthand.empty() ? "      --" + flag->name
                                               : "  -" + flag->shorthand + ", --" + flag->name;
    if (flag->type == FlagType::String)
      left += " string";
    else if (flag->type == FlagType::Int)
      left += " int";
    widest = std::max(widest, codePointCount(left));
    lefts.push_back(std::move(left));
  }

  const size_t column = widest + 3;
  std::string text;
  for (size_t i = 0; i < flags.size(); ++i) {
    const Flag& flag = *flags[i];
    std::string help = flag.usage;
    if (!isZeroDefault(flag)) {
      help += " (default ";
      help +=
          flag.type == FlagType::String ? tolvar::text::quote(flag.defaultText) : flag.defaultText;
      help += ")";
    }
    // A help text of several lines continues in the help column.
    std::string indented;
    for (const char c : help) {
      indented.push_back(c);
      if (c == '\n')
        indented.append(column, ' ');
    }
    text += padRight(lefts[i], column) + indented + "\n";
  }
  return text;
}

// Code points lowered for comparison; an invalid byte stands for itself.
std::u32string foldCase(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    const tolvar::text::Decoded d = decodeRune(s);
    out.push_back(d.rune == kInvalidRune ? 0x110000u + static_cast<unsigned char>(s[0])
                                         : tolvar::text::toLower(d.rune));
    s.remove_prefix(d.size);
  }
  return out;
}

size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = a[i - 1] == b[j - 1] ? diagonal : 1 + std::min({diagonal, above, row[j - 1]});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

void attachHelpFlag(Command& cmd) {
  if (cmd.findFlag("help") != nullptr)
    return;
  const std::string name = cmd.name();
  const bool shorthandTaken = std::any_of(cmd.flags().begin(), cmd.flags().end(),
                                          [](const Flag& flag) { return flag.shorthand == "h"; });
  cmd.boolFlag(&cmd.helpRequested, "help", false,
               "help for " + (name.empty() ? std::string("this command") : name));
  if (!shorthandTaken)
    cmd.flags().back().shorthand.assign(1, 'h');  // not = "h": GCC 12 -Wrestrict false positive
}

bool isListed(const Command& cmd) {
  if (cmd.hidden)
    return false;
  const Command* parent = cmd.parent();
  if (parent != nullptr && parent->helpCommand == &cmd)
    return false;
  return runnable(cmd) || hasListedChild(cmd);
}

std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& word) {
  const std::u32string typed = foldCase(word);
  std::vector<std::string> names;
  for (const auto& child : cmd.children()) {
    if (!isListed(*child))
      continue;
    const std::u32string name = foldCase(child->name());
    if (editDistance(typed, name) <= kMaxSuggestionDistance ||
        name.compare(0, typed.size(), typed) == 0)
      names.push_back(child->name());
  }
  return names;
}

std::string usageText(Command& cmd) {
  const bool listsChildren = hasListedChild(cmd);
  std::string text = "Usage:";
  if (runnable(cmd))
    text += "\n  " + useLine(cmd);
  if (listsChildren)
    text += "\n  " + cmd.commandPath() + " [command]";
  if (listsChildren) {
    cmd.sortChildren();
    size_t width = kMinNamePadding;
    for (const auto& child : cmd.children())
      width = std::max(width, codePointCount(child->name()));
    text += "\n\nAvailable Commands:";
    for (const auto& child : cmd.children()) {
      if (isListed(*child) || child->name() == "help")
        text += "\n  " + padRight(child->name(), width) + " " + child->shortDesc;
    }
  }
  if (hasVisibleFlag(cmd))
    text += "\n\nFlags:\n" + trimRightSpace(flagLines(cmd));
  if (listsChildren) {
    text += "\n\nUse \"" + cmd.commandPath() +
            " [command] --help\" for more information about a command.";
  }
  text += "\n";
  return text;
}

std::vector<const Flag*> visibleFlagsByName(const Command& cmd) {
  std::vector<const Flag*> flags;
  for (const Flag& flag : cmd.flags()) {
    if (!flag.hidden)
      flags.push_back(&flag);
  }
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return flags;
}

std::string helpText(Command& cmd) {
  std::string text;
  const std::string description =
      trimRightSpace(cmd.longDesc.empty() ? cmd.shortDesc : cmd.longDesc);
  if (!description.empty())
    text += description + "\n\n";
  if (runnable(cmd) || !cmd.children().empty())
    text += usageText(cmd);
  return text;
}

}  // namespace cli
