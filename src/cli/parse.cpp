// Resolving the command path, parsing flags, and suggestions for mistyped names.
#include "parse.h"

#include <algorithm>

#include "text/quote.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "values.h"

namespace cli {
namespace {

using tolvar::Error;
using tolvar::text::decodeRune;
using tolvar::text::kInvalidRune;

constexpr size_t kMaxSuggestionDistance = 2;

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The bytes of the first character of s; one byte when it is not valid UTF-8.
std::string_view firstChar(std::string_view s) {
  return s.substr(0, decodeRune(s).size);
}

// The words that may name a subcommand of cmd, in order. A flag with at most one
// word after it ends the search.
std::vector<std::string> candidates(const Command& cmd, const std::vector<std::string>& words) {
  std::vector<std::string> names;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordKind kind = classifyWord(cmd, words[i]).kind;
    if (kind == WordKind::EndOfFlags)
      break;
    if (kind == WordKind::TakesNext) {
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
    const WordKind kind = classifyWord(cmd, words[i]).kind;
    if (kind == WordKind::EndOfFlags)
      break;
    if (kind == WordKind::TakesNext) {
      ++i;
    } else if (kind == WordKind::Name && words[i] == name) {
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return words;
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

// Parses a run of one-letter flags ("-h", "-hh=false"), one character at a time.
// "=" right after a letter gives that flag the rest of the word, also when the
// rest is empty; a value flag takes the rest of the word or the next word.
tolvar::Status parseShort(Command& cmd, const std::string& word,
                          const std::vector<std::string>& words, size_t& next) {
  std::string_view shorthands = std::string_view(word).substr(1);
  while (!shorthands.empty()) {
    const std::string_view letter = firstChar(shorthands);
    const std::string_view after = shorthands.substr(letter.size());
    Flag* flag = cmd.findShorthand(letter);
    if (flag == nullptr) {
      return Error{"unknown shorthand flag: " + tolvar::text::quoteChar(letter) + " in -" +
                   std::string(shorthands)};
    }
    std::string value;
    std::string_view rest = after;
    if (!after.empty() && after[0] == '=') {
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

WordRole classifyWord(const Command& cmd, std::string_view word) {
  if (word == "--")
    return {WordKind::EndOfFlags};
  if (word.empty())
    return {WordKind::Alone};
  if (word[0] != '-')
    return {WordKind::Name};
  if (word.find('=') != std::string_view::npos)
    return {WordKind::Alone};
  const Flag* flag = nullptr;
  if (startsWith(word, "--"))
    flag = cmd.findFlag(word.substr(2));
  else if (tolvar::text::codePointCount(word) == 2)
    flag = cmd.findShorthand(firstChar(word.substr(1)));
  else
    return {WordKind::Alone};
  if (flag != nullptr && flag->type == FlagType::Bool)
    return {WordKind::Alone};
  return {WordKind::TakesNext, flag};
}

tolvar::Result<Resolved> resolve(Command& root, const std::vector<std::string>& words) {
  Command* current = &root;
  std::vector<std::string> rest = words;
  for (;;) {
    const std::vector<std::string> names = candidates(*current, rest);
    if (names.empty())
      break;
    Command* child = current->findChild(names.front());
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

}  // namespace cli
