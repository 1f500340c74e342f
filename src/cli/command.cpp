// Placeholder until the parser lands.
#include "cli/command.h"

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
Command& Command::addCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}
std::unique_ptr<Command> Command::removeCommand(const Command&) {
  return nullptr;
}
void Command::stringFlag(std::string* t, std::string n, std::string d, std::string u) {
  *t = d;
  flags_.push_back(Flag{n, "", FlagType::String, u, d, t, nullptr, nullptr, false, {}});
}
void Command::intFlag(int64_t* t, std::string n, int64_t d, std::string u) {
  *t = d;
  flags_.push_back(
      Flag{n, "", FlagType::Int, u, std::to_string(d), nullptr, t, nullptr, false, {}});
}
void Command::boolFlag(bool* t, std::string n, bool d, std::string u) {
  *t = d;
  flags_.push_back(
      Flag{n, "", FlagType::Bool, u, d ? "true" : "false", nullptr, nullptr, t, false, {}});
}
void Command::setValueCompleter(std::string_view, ValueCompleter) {}
Flag* Command::findFlag(std::string_view) {
  return nullptr;
}
const Flag* Command::findFlag(std::string_view) const {
  return nullptr;
}

tolvar::Status execute(Command&, const std::vector<std::string>&, tolvar::Writer&,
                       tolvar::Writer&) {
  return tolvar::Error{"not implemented"};
}

}  // namespace cli
