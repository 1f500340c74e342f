// Commands and their flags.
#include "command.h"

#include <utility>

namespace cli {

// Builds the command tree and binds flags to the caller's variables. Each flag definition writes
// the default into the variable at once, then keeps only a pointer to it, so the variable must
// outlive every later parse. A parent owns its children, while each child points back up, and
// paths and the root are found by following those links.
Flag::Flag(std::string name, FlagTarget target, std::string usage, std::string defaultText)
    : name_(std::move(name)),
      target_(target),
      usage_(std::move(usage)),
      defaultText_(std::move(defaultText)) {}

Flag& Flag::shorthand(std::string letter) {
  shorthand_ = std::move(letter);
  return *this;
}

Flag& Flag::hidden(bool hide) {
  hidden_ = hide;
  return *this;
}

Flag& Flag::completer(ValueCompleter completer) {
  completer_ = std::move(completer);
  return *this;
}

std::string flagDisplayName(const Flag& flag) {
  if (!flag.shorthand().empty())
    return "-" + flag.shorthand() + ", --" + flag.name();
  return "--" + flag.name();
}

Command::Command(std::string u, std::string s, std::string l)
    : use(std::move(u)), shortDesc(std::move(s)), longDesc(std::move(l)) {}

std::string Command::name() const {
  // Without a blank, find returns npos and the whole use line is the name; "help [command]" gives
  // "help".
  return use.substr(0, use.find(' '));
}

std::string Command::commandPath() const {
  // Recursion puts ancestors first: bash under completion under root PROG gives "PROG completion
  // bash".
  return parent_ ? parent_->commandPath() + " " + name() : name();
}

const Command& Command::root() const {
  return parent_ ? parent_->root() : *this;
}

Command& Command::addCommand(std::unique_ptr<Command> child) {
  // child must not be null. Its address stays fixed when children_ grows, since only the
  // unique_ptrs move.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Flag& Command::stringFlag(std::string* target, std::string flagName, std::string def,
                          std::string usage) {
  *target = def;
  // def is moved from here, so the variable has to receive its copy first.
  return flags_.emplace_back(std::move(flagName), target, std::move(usage), std::move(def));
}

Flag& Command::intFlag(int64_t* target, std::string flagName, int64_t def, std::string usage) {
  *target = def;
  return flags_.emplace_back(std::move(flagName), target, std::move(usage), std::to_string(def));
}

Flag& Command::boolFlag(bool* target, std::string flagName, bool def, std::string usage) {
  *target = def;
  return flags_.emplace_back(std::move(flagName), target, std::move(usage), def ? "true" : "false");
}

const Flag* Command::findFlag(std::string_view flagName) const {
  for (const Flag& flag : flags_) {
    // Definitions accept repeated names; the earliest one is found.
    if (flag.name() == flagName)
      return &flag;
  }
  return nullptr;
}

}  // namespace cli
