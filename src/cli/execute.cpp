// One run of a command line: the command resolved and executed, and the error
// path.
#include "execute.h"

#include <utility>

#include "help.h"
#include "parse.h"
#include "program.h"

namespace cli {
namespace {

// Runs the command that resolution chose; an error returned takes the error path.
tolvar::Failure runCommand(Program& program, Invocation& run, const Streams& io) {
  const Command& cmd = *run.command;
  // Attached before the flags of cmd are read, so that parsing below accepts the help flag.
  program.attachHelpFlag(cmd);
  // With disableFlagParsing these words reach the checks and the action as they stand, "--help"
  // included.
  std::vector<std::string> positional = run.args;
  if (!cmd.disableFlagParsing) {
    tolvar::Result<std::vector<std::string>> parsed = parseFlags(program.flags(cmd), run.args);
    if (!parsed)
      return parsed.error();
    positional = std::move(*parsed);
    // Read only after parsing has succeeded, so a bad flag beside "--help" is reported instead of
    // the help. Help in turn comes before argsCheck, so that it prints even when arguments are
    // missing.
    run.helpRequested = program.helpRequested(cmd);
    if (run.helpRequested) {
      io.out.write(helpText(program, cmd));
      return std::nullopt;
    }
  }
  if (!cmd.action) {
    io.out.write(helpText(program, cmd));
    return std::nullopt;
  }
  if (cmd.argsCheck) {
    if (tolvar::Failure failed = cmd.argsCheck(cmd, positional))
      return failed;
  }
  return cmd.action(run, positional, io);
}

}  // namespace

tolvar::Failure execute(const Command& root, const std::vector<std::string>& args,
                        tolvar::Writer& out, tolvar::Writer& err) {
  Program program(root);
  tolvar::Result<Invocation> found = program.resolveLine(args);
  if (!found) {
    // No command was reached here, so the hint names the root.
    err.write("Error: " + found.error().message + "\n");
    err.write("Run '" + root.commandPath() + " --help' for usage.\n");
    return found.error();
  }
  const Streams io{out, err};
  tolvar::Failure failed = runCommand(program, *found, io);
  // Covers bad flags, rejected arguments and failures of the action alike; each is followed by the
  // usage text.
  if (failed) {
    err.write("Error: " + failed->message + "\n");
    err.write(usageText(program, *found->command) + "\n");
  }
  return failed;
}

}  // namespace cli
