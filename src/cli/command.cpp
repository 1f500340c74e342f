// Commands and their flags.
#include "command.h"

#include <algorithm>
#include <utility>

namespace cli {

Command::Command(std::string u, std::string s, std::string l)
    : use(std::move(u)), shortDesc(std::move(s)), longDesc(std::move(l)) {}

std::string Command::name() const {
  return use.substr(0, use.find(' '));
}

std::string Command::commandPath() const {
  return parent_ ? parent_->commandPath() + " " + name() : name();
}

Command* Command::root() {
  return parent_ ? parent_->root() : this;
}

const Command* Command::root() const {
  return parent_ ? parent_->root() : this;
}

Command& Command::addCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::unique_ptr<Command> Command::removeCommand(const Command& child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&child](const auto& c) { return c.get() == &child; });
  if (it == children_.end())
    return nullptr;
  std::unique_ptr<Command> taken = std::move(*it);
  children_.erase(it);
  taken->parent_ = nullptr;
  return taken;
}

Command* Command::findChild(std::string_view childName) const {
  for (const auto& child : children_) {
    if (child->name() == childName)
      return child.get();
    for (const std::string& alias : child->aliases) {
      if (alias == childName)
        return child.get();
    }
  }
  return nullptr;
}

void Command::stringFlag(std::string* target, std::string flagName, std::string def,
                         std::string usage) {
  *target = def;
  Flag& flag = defineFlag(std::move(flagName), FlagType::String, std::move(usage), std::move(def));
  flag.stringTarget = target;
}

void Command::intFlag(int64_t* target, std::string flagName, int64_t def, std::string usage) {
  *target = def;
  Flag& flag =
      defineFlag(std::move(flagName), FlagType::Int, std::move(usage), std::to_string(def));
  flag.intTarget = target;
}

void Command::boolFlag(bool* target, std::string flagName, bool def, std::string usage) {
  *target = def;
  Flag& flag =
      defineFlag(std::move(flagName), FlagType::Bool, std::move(usage), def ? "true" : "false");
  flag.boolTarget = target;
}

Flag& Command::defineFlag(std::string flagName, FlagType type, std::string usage,
                          std::string defaultText) {
  Flag flag;
  flag.name = std::move(flagName);
  flag.type = type;
  flag.usage = std::move(usage);
  flag.defaultText = std::move(defaultText);
  flags_.push_back(std::move(flag));
  return flags_.back();
}

void Command::setValueCompleter(std::string_view flagName, ValueCompleter completer) {
  if (Flag* flag = findFlag(flagName))
    flag->completer = std::move(completer);
}

Flag* Command::findFlag(std::string_view flagName) {
  return const_cast<Flag*>(std::as_const(*this).findFlag(flagName));
}

const Flag* Command::findFlag(std::string_view flagName) const {
  for (const Flag& flag : flags_) {
    if (flag.name == flagName)
      return &flag;
  }
  return nullptr;
}

Flag* Command::findShorthand(std::string_view shorthand) {
  return const_cast<Flag*>(std::as_const(*this).findShorthand(shorthand));
}

const Flag* Command::findShorthand(std::string_view shorthand) const {
  for (const Flag& flag : flags_) {
    if (!flag.shorthand.empty() && flag.shorthand == shorthand)
      return &flag;
  }
  return nullptr;
}

bool isListed(const Command& cmd) {
  if (cmd.hidden)
    return false;
  const Command* parent = cmd.parent();
  if (parent != nullptr && parent->helpCommand == &cmd)
    return false;
  if (cmd.action)
    return true;
  return std::any_of(cmd.children().begin(), cmd.children().end(),
                     [](const auto& child) { return isListed(*child); });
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

void attachHelpFlag(Command& cmd) {
  if (cmd.findFlag("help") != nullptr)
    return;
  const std::string name = cmd.name();
  const bool shorthandTaken = cmd.findShorthand("h") != nullptr;
  cmd.boolFlag(&cmd.helpRequested, "help", false,
               "help for " + (name.empty() ? std::string("this command") : name));
  if (!shorthandTaken)
    cmd.flags().back().shorthand.assign(1, 'h');  // not = "h": GCC 12 -Wrestrict false positive
}

}  // namespace cli
