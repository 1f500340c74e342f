// Resolving the command path and parsing flags.
#include "cli/parse.h"

#include <string_view>

#include "cli/values.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace cli {
namespace {

using tolvar::Error;
using tolvar::text::decodeRune;

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The bytes of the first character of s; one byte when it is not valid UTF-8.
std::string_view firstChar(std::string_view s) {
  return s.substr(0, decodeRune(s).size);
}

const Flag* findShorthand(const Command& cmd, std::string_view shorthand) {
  for (const Flag& flag : cmd.flags()) {
    if (!flag.shorthand.empty() && flag.shorthand == shorthand)
      return &flag;
  }
  return nullptr;
}

bool isBoolFlag(const Command& cmd, std::string_view name) {
  const Flag* flag = cmd.findFlag(name);
  return flag != nullptr && flag->type == FlagType::Bool;
}

bool isBoolShorthand(const Command& cmd, std::string_view shorthand) {
  const Flag* flag = findShorthand(cmd, shorthand);
  return flag != nullptr && flag->type == FlagType::Bool;
}

// How resolution sees one word. It knows only the flags the command has now, so
// a flag that is not a bool flag there is taken to swallow the next word.
enum class WordKind { EndOfFlags, TakesValue, Skip, Name };

WordKind classify(const Command& cmd, std::string_view s) {
  if (s == "--")
    return WordKind::EndOfFlags;
  const bool hasEquals = s.find('=') != std::string_view::npos;
  if (startsWith(s, "--") && !hasEquals && !isBoolFlag(cmd, s.substr(2)))
    return WordKind::TakesValue;
  if (startsWith(s, "-") && !hasEquals && tolvar::text::codePointCount(s) == 2 &&
      !isBoolShorthand(cmd, firstChar(s.substr(1))))
    return WordKind::TakesValue;
  if (!s.empty() && !startsWith(s, "-"))
    return WordKind::Name;
  return WordKind::Skip;
}

// The words that may name a subcommand of cmd, in order.
std::vector<std::string> candidates(const Command& cmd, const std::vector<std::string>& words) {
  std::vector<std::string> names;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordKind kind = classify(cmd, words[i]);
    if (kind == WordKind::EndOfFlags)
      break;
    if (kind == WordKind::TakesValue) {
      if (words.size() - i - 1 <= 1)
        break;
      ++i;
    } else if (kind == WordKind::Name) {
      names.push_back(words[i]);
    }
  }
  return names;
}

// The words without the first occurrence of name that is not a flag's value.
std::vector<std::string> withoutName(const Command& cmd, std::vector<std::string> words,
                                     const std::string& name) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& s = words[i];
    if (s == "--")
      break;
    const WordKind kind = classify(cmd, s);
    if (kind == WordKind::TakesValue) {
      ++i;
    } else if (!startsWith(s, "-") && s == name) {
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return words;
}

Command* findChild(const Command& cmd, const std::string& name) {
  for (const auto& child : cmd.children()) {
    if (child->name() == name)
      return child.get();
    for (const std::string& alias : child->aliases) {
      if (alias == name)
        return child.get();
    }
  }
  return nullptr;
}

std::string suggestionText(const Command& cmd, const std::string& word) {
  const std::vector<std::string> names = suggestionsFor(cmd, word);
  if (names.empty())
    return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const std::string& name : names)
    text += "\t" + name + "\n";
  return text;
}

std::string flagDisplayName(const Flag& flag) {
  if (!flag.shorthand.empty())
    return "-" + flag.shorthand + ", --" + flag.name;
  return "--" + flag.name;
}

tolvar::Status setFlag(Flag& flag, const std::string& value) {
  tolvar::Status reason;
  switch (flag.type) {
    case FlagType::String:
      *flag.stringTarget = value;
      break;
    case FlagType::Int: {
      tolvar::Result<int64_t> n = parseInt(value);
      if (n)
        *flag.intTarget = *n;
      else
        reason = n.error();
      break;
    }
    case FlagType::Bool: {
      tolvar::Result<bool> b = parseBool(value);
      if (b)
        *flag.boolTarget = *b;
      else
        reason = b.error();
      break;
    }
  }
  if (!reason)
    return std::nullopt;
  return Error{"invalid argument " + tolvar::text::quote(value) + " for " +
               tolvar::text::quote(flagDisplayName(flag)) + " flag: " + reason->message};
}

// Parses one "--name[=value]" word; next is the index of the word after it and
// moves on when the flag takes that word for its value.
tolvar::Status parseLong(Command& cmd, const std::string& word,
                         const std::vector<std::string>& words, size_t& next) {
  std::string_view name = std::string_view(word).substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=')
    return Error{"bad flag syntax: " + word};
  const size_t equals = name.find('=');
  const bool hasValue = equals != std::string_view::npos;
  if (hasValue)
    name = name.substr(0, equals);
  Flag* flag = cmd.findFlag(name);
  if (flag == nullptr)
    return Error{"unknown flag: --" + std::string(name)};
  std::string value;
  if (hasValue) {
    value = word.substr(2 + equals + 1);
  } else if (flag->type == FlagType::Bool) {
    value = "true";
  } else if (next < words.size()) {
    value = words[next++];
  } else {
    return Error{"flag needs an argument: " + word};
  }
  return setFlag(*flag, value);
}

// Parses a run of one-letter flags ("-h", "-h=false"), one character at a time.
tolvar::Status parseShort(Command& cmd, const std::string& word,
                          const std::vector<std::string>& words, size_t& next) {
  std::string_view shorthands = std::string_view(word).substr(1);
  while (!shorthands.empty()) {
    const std::string_view letter = firstChar(shorthands);
    const std::string_view after = shorthands.substr(letter.size());
    Flag* flag = nullptr;
    for (Flag& f : cmd.flags()) {
      if (!f.shorthand.empty() && f.shorthand == letter) {
        flag = &f;
        break;
      }
    }
    if (flag == nullptr) {
      return Error{"unknown shorthand flag: " + tolvar::text::quoteChar(letter) + " in -" +
                   std::string(shorthands)};
    }
    std::string value;
    std::string_view rest = after;
    if (after.size() > 1 && after[0] == '=') {
      value = after.substr(1);
      rest = {};
    } else if (flag->type == FlagType::Bool) {
      value = "true";
    } else if (!after.empty()) {
      value = after;
      rest = {};
    } else if (next < words.size()) {
      value = words[next++];
    } else {
      return Error{"flag needs an argument: " + tolvar::text::quoteChar(letter) + " in -" +
                   std::string(shorthands)};
    }
    if (tolvar::Status failed = setFlag(*flag, value))
      return failed;
    shorthands = rest;
  }
  return std::nullopt;
}

}  // namespace

tolvar::Result<Resolved> resolve(Command& root, const std::vector<std::string>& words) {
  Command* current = &root;
  std::vector<std::string> rest = words;
  for (;;) {
    const std::vector<std::string> names = candidates(*current, rest);
    if (names.empty())
      break;
    Command* child = findChild(*current, names.front());
    if (child == nullptr)
      break;
    rest = withoutName(*current, std::move(rest), names.front());
    child->calledAs = names.front();
    current = child;
  }
  if (current->parent() == nullptr && !current->children().empty()) {
    const std::vector<std::string> names = candidates(*current, rest);
    if (!names.empty()) {
      return Error{"unknown command " + tolvar::text::quote(names.front()) + " for " +
                   tolvar::text::quote(current->commandPath()) +
                   suggestionText(*current, names.front())};
    }
  }
  return Resolved{current, std::move(rest)};
}

tolvar::Result<std::vector<std::string>> parseFlags(Command& cmd,
                                                    const std::vector<std::string>& words) {
  std::vector<std::string> positional;
  size_t next = 0;
  while (next < words.size()) {
    const std::string& word = words[next++];
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(next),
                        words.end());
      break;
    }
    const tolvar::Status failed =
        word[1] == '-' ? parseLong(cmd, word, words, next) : parseShort(cmd, word, words, next);
    if (failed)
      return *failed;
  }
  return positional;
}

}  // namespace cli
