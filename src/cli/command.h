#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "io.h"

// A small command-line parser with nested commands, long flags, the one-letter
// -h, generated help and usage, suggestions and shell completion. It knows
// nothing of the application: the application declares commands and flags.
// This header is the data model; execute.h runs a command line against it.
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

// A flag of one command, bound to the variable that holds its value.
struct Flag {
  std::string name;       // long name, without "--"
  std::string shorthand;  // one character (UTF-8) or empty
  FlagType type = FlagType::String;
  std::string usage;
  std::string defaultText;  // the default as help shows it: forgejo, 0, false
  std::string* stringTarget = nullptr;
  int64_t* intTarget = nullptr;
  bool* boolTarget = nullptr;
  bool hidden = false;
  ValueCompleter completer;
};

// The streams a command's action writes to.
struct Streams {
  tolvar::Writer& out;
  tolvar::Writer& err;
};

class Command {
 public:
  // Runs the command with its positional words; its error takes the error path.
  using Action = std::function<tolvar::Status(Command& cmd, const std::vector<std::string>& args,
                                              const Streams& io)>;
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
  // The name or alias by which resolution last reached this command.
  std::string calledAs;
  // Hands every word after the command path to the action untouched; no help flag.
  bool disableFlagParsing = false;
  // The value of the help flag once attachHelpFlag has given the command one.
  bool helpRequested = false;
  // On the root: the `help` command that execute attached, never listed.
  Command* helpCommand = nullptr;

  // The first word of the use line.
  std::string name() const;
  // Names from the root down to this command, joined by blanks.
  std::string commandPath() const;
  // The command this one was added to; null for the root.
  Command* parent() const { return parent_; }
  // The top of the tree this command stands in.
  Command* root();
  const Command* root() const;

  // Appends a child and returns it.
  Command& addCommand(std::unique_ptr<Command> child);
  // Takes a child out of this command and hands it back.
  std::unique_ptr<Command> removeCommand(const Command& child);
  // The children in the order they were added.
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  // The child whose name or one of whose aliases is exactly name.
  Command* findChild(std::string_view name) const;

  // Flag definitions; each binds a variable that holds the default from now on.
  void stringFlag(std::string* target, std::string name, std::string def, std::string usage);
  void intFlag(int64_t* target, std::string name, int64_t def, std::string usage);
  void boolFlag(bool* target, std::string name, bool def, std::string usage);
  // Registers live values for a flag's argument (shell completion only).
  void setValueCompleter(std::string_view flagName, ValueCompleter completer);

  // The flag with this long name.
  Flag* findFlag(std::string_view name);
  const Flag* findFlag(std::string_view name) const;
  // The flag with this one-character shorthand.
  Flag* findShorthand(std::string_view shorthand);
  const Flag* findShorthand(std::string_view shorthand) const;
  // The flags in the order they were defined.
  const std::vector<Flag>& flags() const { return flags_; }
  std::vector<Flag>& flags() { return flags_; }

 private:
  // Appends a flag without a bound variable and returns it for binding.
  Flag& defineFlag(std::string flagName, FlagType type, std::string usage, std::string defaultText);

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Flag> flags_;
};

// True when cmd appears in command lists and suggestions: not hidden, not the
// root's help command, and runnable or with a listed child.
bool isListed(const Command& cmd);

// cmd's flags that help shows, in order of name (byte-wise).
std::vector<const Flag*> visibleFlagsByName(const Command& cmd);

// Gives cmd its bool flag --help (-h), "help for <name>", unless it has one. The
// parser does so when it executes cmd or shows its help, never earlier.
void attachHelpFlag(Command& cmd);

}  // namespace cli
