#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "error.h"

namespace cli {

// A command's flags as one step of parsing sees them, in order of definition.
using FlagList = std::vector<const Flag*>;

// A tool's command tree with the parser's own commands beside it, as one run of
// the parser presents it. The tree is only read; these rules stand in for
// changes to it:
// - on a root with commands of its own, `help` comes after them;
// - `completion` comes next, unless the tool has a command of that name;
// - the hidden `__complete` (alias `__completeNoDesc`) is there only while it
//   serves a completion request, that is once resolveLine reached it;
// - a command has the help flag (-h, --help) once the run attached it, which it
//   does to the command it executes and to one whose help it shows; resolution
//   reads only a command's own flags, so it never sees -h as a flag.
// Not copyable: the parser's commands refer to it.
class Program {
 public:
  // Whether the parser's own commands stand beside the tree.
  enum class Builtins { Added, None };

  explicit Program(const Command& root, Builtins builtins = Builtins::Added);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  const Command& root() const { return *root_; }

  // Resolves the command line of the run, where the hidden `__complete` can be
  // reached, and serves a completion request from then on when it was.
  tolvar::Result<Invocation> resolveLine(const std::vector<std::string>& words);
  // True while the run serves a completion request.
  bool servesCompletion() const { return servesCompletion_; }

  // The children of cmd in order: those the tool added, and on the root the
  // parser's own after them.
  std::vector<const Command*> children(const Command& cmd) const;
  // The first child of cmd whose name or one of whose aliases is exactly name.
  const Command* findChild(const Command& cmd, std::string_view name) const;
  // True for the parser's `help`.
  bool isHelpCommand(const Command& cmd) const;
  // True when cmd appears in command lists, suggestions and man pages: not
  // hidden, not the parser's `help`, and runnable or with a listed child.
  bool isListed(const Command& cmd) const;
  // The children that help, man pages and completion list: the listed ones and
  // `help`, in order of name (byte-wise); empty when cmd has no listed child.
  std::vector<const Command*> listedChildren(const Command& cmd) const;

  // Gives cmd the bool flag --help (-h unless cmd has that shorthand), "help for
  // <name>", for the rest of the run, unless cmd has a flag named help.
  void attachHelpFlag(const Command& cmd);
  // cmd's flags in order of definition, the attached help flag last.
  FlagList flags(const Command& cmd) const;
  // The value of cmd's help flag; false when it has none.
  bool helpRequested(const Command& cmd) const;

 private:
  struct HelpFlag;

  const Command* root_;
  std::unique_ptr<Command> help_;
  std::unique_ptr<Command> complete_;
  std::unique_ptr<Command> completion_;  // null when the tool has its own
  bool servesCompletion_ = false;
  std::map<const Command*, std::unique_ptr<HelpFlag>> helpFlags_;
};

}  // namespace cli
