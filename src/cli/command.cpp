// Commands, their flags, and one run of a command line.
#include "cli/command.h"

#include <algorithm>
#include <utility>

#include "cli/completion.h"
#include "cli/parse.h"
#include "text/quote.h"

namespace cli {
namespace {

std::unique_ptr<Command> newHelpCommand(Command& root) {
  auto help = std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + root.name() +
          " help [path to command] for full details.");
  help->action = [](Command& self, const std::vector<std::string>& args,
                    const Streams& io) -> tolvar::Status {
    Command& top = *self.root();
    tolvar::Result<Resolved> found = resolve(top, args);
    if (!found) {
      io.err.write("Unknown help topic " + tolvar::text::quoteWordList(args) + "\n");
      io.err.write(usageText(top));
      return std::nullopt;
    }
    attachHelpFlag(*found->command);
    io.out.write(helpText(*found->command));
    return std::nullopt;
  };
  return help;
}

Command* childNamed(const Command& cmd, std::string_view name) {
  for (const auto& child : cmd.children()) {
    if (child->name() == name)
      return child.get();
  }
  return nullptr;
}

// Adds help, __complete (only while it serves this command line) and completion.
void attachParserCommands(Command& root, const std::vector<std::string>& args) {
  if (!root.children().empty()) {
    std::unique_ptr<Command> help;
    if (root.helpCommand != nullptr)
      help = root.removeCommand(*root.helpCommand);
    if (!help)
      help = newHelpCommand(root);
    root.helpCommand = &root.addCommand(std::move(help));
  }

  Command& complete = root.addCommand(newCompleteCommand(root));
  tolvar::Result<Resolved> target = resolve(root, args);
  if (!target || target->command != &complete)
    root.removeCommand(complete);

  if (childNamed(root, "completion") == nullptr)
    root.addCommand(newCompletionCommand(root));
}

// Runs the command that resolution chose; an error returned takes the error path.
tolvar::Status runCommand(Command& cmd, const std::vector<std::string>& words, const Streams& io) {
  attachHelpFlag(cmd);
  std::vector<std::string> positional = words;
  if (!cmd.disableFlagParsing) {
    tolvar::Result<std::vector<std::string>> parsed = parseFlags(cmd, words);
    if (!parsed)
      return parsed.error();
    positional = std::move(*parsed);
    const Flag* help = cmd.findFlag("help");
    if (help != nullptr && help->type == FlagType::Bool && *help->boolTarget) {
      io.out.write(helpText(cmd));
      return std::nullopt;
    }
  }
  if (!cmd.action) {
    io.out.write(helpText(cmd));
    return std::nullopt;
  }
  if (cmd.argsCheck) {
    if (tolvar::Status failed = cmd.argsCheck(cmd, positional))
      return failed;
  }
  return cmd.action(cmd, positional, io);
}

}  // namespace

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

void Command::sortChildren() {
  std::stable_sort(children_.begin(), children_.end(),
                   [](const auto& a, const auto& b) { return a->name() < b->name(); });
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
  for (Flag& flag : flags_) {
    if (flag.name == flagName)
      return &flag;
  }
  return nullptr;
}

const Flag* Command::findFlag(std::string_view flagName) const {
  for (const Flag& flag : flags_) {
    if (flag.name == flagName)
      return &flag;
  }
  return nullptr;
}

tolvar::Status execute(Command& root, const std::vector<std::string>& args, tolvar::Writer& out,
                       tolvar::Writer& err) {
  attachParserCommands(root, args);
  tolvar::Result<Resolved> found = resolve(root, args);
  if (!found) {
    err.write("Error: " + found.error().message + "\n");
    err.write("Run '" + root.commandPath() + " --help' for usage.\n");
    return found.error();
  }
  Command& cmd = *found->command;
  const Streams io{out, err};
  tolvar::Status failed = runCommand(cmd, found->rest, io);
  if (failed) {
    err.write("Error: " + failed->message + "\n");
    err.write(usageText(cmd) + "\n");
  }
  return failed;
}

}  // namespace cli
