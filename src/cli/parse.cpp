// Resolving the command path, parsing flags, and suggestions for mistyped names.
#include "parse.h"

#include <algorithm>
#include <variant>

#include "text/quote.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "values.h"

namespace cli {
namespace {

using tolvar::Error;
using tolvar::text::decodeRune;
using tolvar::text::kInvalidRune;

// Inclusive, and counted in single edits: swapped neighbours cost two, so "psuh" still finds
// "push".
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
std::vector<std::string> candidates(const FlagList& flags, const std::vector<std::string>& words) {
  std::vector<std::string> names;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordKind kind = classifyWord(flags, words[i]).kind;
    if (kind == WordKind::EndOfFlags)
      break;
    if (kind == WordKind::TakesNext) {
      // With a single word left, that word may be the flag's value, so no name is taken from it:
      // "--run logs" yields nothing, while "--run 5 logs" yields "logs". A flag that the list does
      // not know is handled the same way.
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
std::vector<std::string> withoutName(const FlagList& flags, std::vector<std::string> words,
                                     const std::string& name) {
  for (size_t i = 0; i < words.size(); ++i) {
    const WordKind kind = classifyWord(flags, words[i]).kind;
    if (kind == WordKind::EndOfFlags)
      break;
    // Steps over values as candidates() does, so that both mean the same word: in "--run ci ci"
    // the first "ci" is the value of --run and the second one is erased.
    if (kind == WordKind::TakesNext) {
      ++i;
    } else if (kind == WordKind::Name && words[i] == name) {
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return words;
}

// Made to be appended to an error message: it brings its own line breaks, and is empty when
// nothing comes close.
std::string suggestionText(const Program& program, const Command& cmd, const std::string& word) {
  const std::vector<std::string> names = suggestionsFor(program, cmd, word);
  if (names.empty())
    return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const std::string& name : names)
    text += "\t" + name + "\n";
  return text;
}

// The own flags of cmd, which are all that resolution reads.
FlagList ownFlags(const Command& cmd) {
  FlagList flags;
  for (const Flag& flag : cmd.flags())
    flags.push_back(&flag);
  return flags;
}

// One overload per type that a flag can write to. A number or boolean that fails to parse leaves
// the target as it was. The value is held by reference and must outlive the visit.
struct ValueSetter {
  const std::string& value;
  tolvar::Failure operator()(std::string* target) const {
    *target = value;
    return std::nullopt;
  }
  tolvar::Failure operator()(int64_t* target) const {
    tolvar::Result<int64_t> n = parseInt(value);
    if (!n)
      return n.error();
    *target = *n;
    return std::nullopt;
  }
  tolvar::Failure operator()(bool* target) const {
    tolvar::Result<bool> b = parseBool(value);
    if (!b)
      return b.error();
    *target = *b;
    return std::nullopt;
  }
};

// Writes through the pointer that the flag holds, which is why a const Flag is enough. A flag
// given twice is simply written twice, so the last value stays. The parser's reason is wrapped
// with the value and the flag's display name.
tolvar::Failure setFlag(const Flag& flag, const std::string& value) {
  const tolvar::Failure reason = std::visit(ValueSetter{value}, flag.target());
  if (!reason)
    return std::nullopt;
  return Error{"invalid argument " + tolvar::text::quote(value) + " for " +
               tolvar::text::quote(flagDisplayName(flag)) + " flag: " + reason->message};
}

// Parses one "--name[=value]" word; next is the index of the word after it and
// moves on when the flag takes that word for its value.
tolvar::Failure parseLong(const FlagList& flags, const std::string& word,
                          const std::vector<std::string>& words, size_t& next) {
  std::string_view name = std::string_view(word).substr(2);
  // Rejects "---x" and "--=x". A bare "--" does not get here from parseFlags, which handles it
  // first.
  if (name.empty() || name[0] == '-' || name[0] == '=')
    return Error{"bad flag syntax: " + word};
  const size_t equals = name.find('=');
  const bool hasValue = equals != std::string_view::npos;
  if (hasValue)
    name = name.substr(0, equals);
  const Flag* flag = findFlag(flags, name);
  if (flag == nullptr)
    return Error{"unknown flag: --" + std::string(name)};
  std::string value;
  if (hasValue) {
    // The position counts from after the dashes, hence the 2: in "--run=5" equals is 3 and the
    // value starts at 6. "--run=" gives an empty value rather than taking the next word.
    value = word.substr(2 + equals + 1);
  } else if (flag->type() == FlagType::Bool) {
    // A boolean flag never takes the next word: in "--all false" the second word stays positional,
    // and only "--all=false" turns it off.
    value = "true";
  } else if (next < words.size()) {
    // Taken whatever it looks like, even when it starts with "-" or is "--".
    value = words[next++];
  } else {
    return Error{"flag needs an argument: " + word};
  }
  return setFlag(*flag, value);
}

// Parses a run of one-letter flags ("-h", "-hh=false"), one character at a time.
// "=" right after a letter gives that flag the rest of the word, also when the
// rest is empty; a value flag takes the rest of the word or the next word.
tolvar::Failure parseShort(const FlagList& flags, const std::string& word,
                           const std::vector<std::string>& words, size_t& next) {
  std::string_view shorthands = std::string_view(word).substr(1);
  while (!shorthands.empty()) {
    const std::string_view letter = firstChar(shorthands);
    const std::string_view after = shorthands.substr(letter.size());
    const Flag* flag = findShorthand(flags, letter);
    if (flag == nullptr) {
      return Error{"unknown shorthand flag: " + tolvar::text::quoteChar(letter) + " in -" +
                   std::string(shorthands)};
    }
    std::string value;
    std::string_view rest = after;
    if (!after.empty() && after[0] == '=') {
      value = after.substr(1);
      rest = {};
    } else if (flag->type() == FlagType::Bool) {
      // The rest of the word stays in the run: with a boolean h and a value flag n, "-hn5" sets h
      // to true, then gives "5" to n.
      value = "true";
    } else if (!after.empty()) {
      value = after;
      rest = {};
    } else if (next < words.size()) {
      // Reached only when the letter ends its word, so at most one following word is used per run.
      value = words[next++];
    } else {
      return Error{"flag needs an argument: " + tolvar::text::quoteChar(letter) + " in -" +
                   std::string(shorthands)};
    }
    // Letters before the failing one have already written their values.
    if (tolvar::Failure failed = setFlag(*flag, value))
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
    // Real code points end at 0x10FFFF, so an invalid byte moved to 0x110000 and above can equal
    // only the same invalid byte, never a character.
    out.push_back(d.rune == kInvalidRune ? 0x110000u + static_cast<unsigned char>(s[0])
                                         : tolvar::text::toLower(d.rune));
    s.remove_prefix(d.size);
  }
  return out;
}

// Levenshtein distance kept in one row: after round i, row[j] is the cost of turning the first i
// characters of a into the first j of b. "lgo" against "logs" gives 2: one "o" inserted, the last
// "o" replaced by "s".
size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which the inner loop has already overwritten when it
    // is needed.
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

const Flag* findFlag(const FlagList& flags, std::string_view name) {
  for (const Flag* flag : flags) {
    if (flag->name() == name)
      return flag;
  }
  return nullptr;
}

const Flag* findShorthand(const FlagList& flags, std::string_view shorthand) {
  for (const Flag* flag : flags) {
    // Flags without a shorthand are passed over, so an empty text matches none of them.
    if (!flag->shorthand().empty() && flag->shorthand() == shorthand)
      return flag;
  }
  return nullptr;
}

// Tells whether a word could name a subcommand and whether the word after it belongs to it,
// without setting anything. A lone "-" and a run of several letters such as "-ab" count as
// standing alone.
WordRole classifyWord(const FlagList& flags, std::string_view word) {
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
    flag = findFlag(flags, word.substr(2));
  else if (tolvar::text::codePointCount(word) == 2)
    flag = findShorthand(flags, firstChar(word.substr(1)));
  else
    return {WordKind::Alone};
  if (flag != nullptr && flag->type() == FlagType::Bool)
    return {WordKind::Alone};
  // Also the answer for an unknown flag, with flag null: the word after it might be its value, so
  // it is not read as a command name.
  return {WordKind::TakesNext, flag};
}

// Walks down the tree one name at a time. "ci logs --run 5" goes from the root to ci, then to
// logs, and leaves "--run 5" as args for parseFlags. Each round removes the word it matched, so
// the loop ends at the latest when the names run out.
tolvar::Result<Invocation> resolve(const Program& program, const std::vector<std::string>& words) {
  Invocation found;
  found.command = &program.root();
  found.args = words;
  for (;;) {
    const FlagList flags = ownFlags(*found.command);
    const std::vector<std::string> names = candidates(flags, found.args);
    if (names.empty())
      break;
    const Command* child = program.findChild(*found.command, names.front());
    if (child == nullptr)
      break;
    // Must run before found.command moves on, since flags belongs to the command whose words were
    // just searched. Flags typed before the name stay in args.
    found.args = withoutName(flags, std::move(found.args), names.front());
    found.calledAs = names.front();
    found.command = child;
  }
  const Command& reached = *found.command;
  // Only the root reports a leftover name as an unknown command. Below it, such a word stays in
  // args and is left to the command's own argsCheck.
  if (reached.parent() == nullptr && !program.children(reached).empty()) {
    const std::vector<std::string> names = candidates(ownFlags(reached), found.args);
    if (!names.empty()) {
      return Error{"unknown command " + tolvar::text::quote(names.front()) + " for " +
                   tolvar::text::quote(reached.commandPath()) +
                   suggestionText(program, reached, names.front())};
    }
  }
  return found;
}

tolvar::Result<std::vector<std::string>> parseFlags(const FlagList& flags,
                                                    const std::vector<std::string>& words) {
  std::vector<std::string> positional;
  size_t next = 0;
  while (next < words.size()) {
    const std::string& word = words[next++];
    // An empty word and a lone "-" are positional. Positional words do not end the parsing, so
    // flags may follow them.
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      // Everything after "--" is copied unread, words that begin with "-" included; the "--"
      // itself is dropped.
      positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(next),
                        words.end());
      break;
    }
    // next already points past word, and the callee moves it further when a flag takes the
    // following word.
    const tolvar::Failure failed =
        word[1] == '-' ? parseLong(flags, word, words, next) : parseShort(flags, word, words, next);
    if (failed)
      return *failed;
  }
  return positional;
}

std::vector<std::string> suggestionsFor(const Program& program, const Command& cmd,
                                        const std::string& word) {
  const std::u32string typed = foldCase(word);
  std::vector<std::string> names;
  for (const Command* child : program.children(cmd)) {
    if (!program.isListed(*child))
      continue;
    const std::u32string name = foldCase(child->name());
    // The prefix test catches names cut short: "depl" is six edits from "deployment" but still
    // suggests it. Case is ignored in both tests, while the name is returned in its own spelling.
    if (editDistance(typed, name) <= kMaxSuggestionDistance ||
        name.compare(0, typed.size(), typed) == 0)
      names.push_back(child->name());
  }
  return names;
}

}  // namespace cli
