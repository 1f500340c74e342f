#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "io.h"

// A small command-line parser with nested commands, long flags, the one-letter
// -h, generated help and usage, suggestions and shell completion. It knows
// nothing of the application: the application declares commands and flags.
// This header is the data model; program.h adds the parser's own commands to a
// tree and execute.h runs a command line against it. Once built, the tree is
// only read.
namespace cli {

// The value types of flags; Int holds signed 64-bit values.
enum class FlagType { String, Int, Bool };

class Command;

// One value offered by shell completion, with an optional description.
struct Candidate {
  std::string value;
  std::string description;
};

// Offers values for a flag's argument. Called by the completion command with the
// command whose flags have been parsed from the line so far, and the word being
// completed. Must not write to any stream; failures mean no candidates.
using ValueCompleter =
    std::function<std::vector<Candidate>(const Command& cmd, std::string_view word)>;

// The variable that holds a flag's value; which one it is gives the flag's type.
using FlagTarget = std::variant<std::string*, int64_t*, bool*>;

// A flag of one command, bound to the variable that holds its value. The
// definitions of Command return it, so that its settings chain:
// `cmd.stringFlag(&host, "host", def, "Forgejo hostname").shorthand("H")`.
class Flag {
 public:
  Flag(std::string name, FlagTarget target, std::string usage, std::string defaultText);

  // The long name, without "--".
  const std::string& name() const { return name_; }
  // One character (UTF-8), or empty.
  const std::string& shorthand() const { return shorthand_; }
  FlagType type() const { return static_cast<FlagType>(target_.index()); }
  const std::string& usage() const { return usage_; }
  // The default as help shows it: forgejo, 0, false.
  const std::string& defaultText() const { return defaultText_; }
  // Hidden flags are parsed but never shown.
  bool hidden() const { return hidden_; }
  // Live values for the flag's argument; may be empty.
  const ValueCompleter& completer() const { return completer_; }
  // Where parsing writes the value.
  const FlagTarget& target() const { return target_; }

  // Settings made while the tree is built; each returns the flag for the next.
  // A one-character shorthand: -H beside --host.
  Flag& shorthand(std::string letter);
  // Parsed as ever, but left out of help, man pages and completion.
  Flag& hidden(bool hide);
  // Live values for the argument, offered by shell completion.
  Flag& completer(ValueCompleter completer);

 private:
  std::string name_;
  std::string shorthand_;
  FlagTarget target_;
  std::string usage_;
  std::string defaultText_;
  bool hidden_ = false;
  ValueCompleter completer_;
};

// "-h, --help" for a flag with a shorthand, "--run" for one without: how
// messages and help name a flag.
std::string flagDisplayName(const Flag& flag);

// The streams a command's action writes to.
struct Streams {
  tolvar::Writer& out;
  tolvar::Writer& err;
};

// One command line as the parser read it: the command it reached and what it
// brought. Lives for one run; the tree is never changed by it.
struct Invocation {
  const Command* command = nullptr;
  // The name or alias by which the line reached the command; empty for the root.
  std::string calledAs;
  // The words after the command path, flags included.
  std::vector<std::string> args;
  // Whether -h or --help was given, once the flags were parsed.
  bool helpRequested = false;
};

class Command {
 public:
  // Runs the command with its positional words; its error takes the error path.
  using Action = std::function<tolvar::Status(
      const Invocation& run, const std::vector<std::string>& args, const Streams& io)>;
  // Checks the positional words before the action runs.
  using ArgsCheck =
      std::function<tolvar::Status(const Command& cmd, const std::vector<std::string>& args)>;

  // A command without action, children or flags; the first word of use is its name.
  Command(std::string use, std::string shortDesc, std::string longDesc = "");
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;        // "logs", "help [command]"
  std::string shortDesc;  // one line, for command lists
  std::string longDesc;   // the top of the command's help; shortDesc stands in when empty
  Action action;          // none: running the command prints its help
  ArgsCheck argsCheck;    // none: any positional words are taken
  bool hidden = false;    // never listed nor suggested
  std::vector<std::string> aliases;  // other names that resolution accepts
  // Hands every word after the command path to the action untouched.
  bool disableFlagParsing = false;
  // Whether a listed command has a man page of its own; without one, its
  // parent's page describes it in full.
  bool ownManPage = true;

  // The first word of the use line.
  std::string name() const;
  // Names from the root down to this command, joined by blanks.
  std::string commandPath() const;
  // The command this one was added to (or, for the parser's own commands, stands
  // beside); null for the root.
  const Command* parent() const { return parent_; }
  // The top of the tree this command stands in.
  const Command& root() const;

  // Appends a child and returns it.
  Command& addCommand(std::unique_ptr<Command> child);
  // The children in the order they were added; the parser's own are not among them.
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }

  // Flag definitions; each binds a variable that holds the default from now on,
  // and returns the flag for its further settings.
  Flag& stringFlag(std::string* target, std::string name, std::string def, std::string usage);
  Flag& intFlag(int64_t* target, std::string name, int64_t def, std::string usage);
  Flag& boolFlag(bool* target, std::string name, bool def, std::string usage);

  // The flag with this long name among the command's own (the help flag is
  // the run's, program.h).
  const Flag* findFlag(std::string_view name) const;
  // The flags in the order they were defined.
  const std::deque<Flag>& flags() const { return flags_; }

 private:
  friend class Program;

  const Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  // A deque, so that the flag a definition returned stays where it is.
  std::deque<Flag> flags_;
};

}  // namespace cli
