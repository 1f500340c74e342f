// One run of a command line: the parser's own commands attached for it, the
// command resolved and executed, and the error path.
#include "execute.h"

#include <utility>

#include "completion.h"
#include "help.h"
#include "parse.h"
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

bool hasChildNamed(const Command& cmd, std::string_view name) {
  for (const auto& child : cmd.children()) {
    if (child->name() == name)
      return true;
  }
  return false;
}

// Appends help, taking out the one a previous call attached, so that it stands
// after the tool's own commands.
void attachHelpCommand(Command& root) {
  if (root.children().empty())
    return;
  std::unique_ptr<Command> help;
  if (root.helpCommand != nullptr)
    help = root.removeCommand(*root.helpCommand);
  if (!help)
    help = newHelpCommand(root);
  root.helpCommand = &root.addCommand(std::move(help));
}

void attachCompletionCommand(Command& root) {
  if (!hasChildNamed(root, "completion"))
    root.addCommand(newCompletionCommand(root));
}

// Adds help, __complete (only while it serves this command line) and completion.
void attachParserCommands(Command& root, const std::vector<std::string>& args) {
  attachHelpCommand(root);
  Command& complete = root.addCommand(newCompleteCommand(root));
  tolvar::Result<Resolved> target = resolve(root, args);
  if (!target || target->command != &complete)
    root.removeCommand(complete);
  attachCompletionCommand(root);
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

void attachParserCommands(Command& root) {
  attachHelpCommand(root);
  attachCompletionCommand(root);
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
