// The parser's own commands beside a tool's tree, and the state of one run.
#include "program.h"

#include <algorithm>
#include <utility>

#include "completion.h"
#include "help.h"
#include "parse.h"
#include "text/quote.h"

namespace cli {

// The flag is bound to the address of requested, so an instance must stay where it was built;
// attachHelpFlag keeps it on the heap for that. helpRequested later reads the bool through the
// flag's target.
struct Program::HelpFlag {
  bool requested = false;
  Flag flag;
  HelpFlag(const std::string& name, bool withShorthand)
      : flag("help", &requested, "help for " + (name.empty() ? std::string("this command") : name),
             "false") {
    if (withShorthand)
      flag.shorthand("h");
  }
};

namespace {

// Compares names, not aliases: a tool command merely aliased `completion` leaves the parser's in
// place, but comes before it in children, so findChild reaches the tool's.
bool hasChildNamed(const Command& cmd, std::string_view name) {
  return std::any_of(cmd.children().begin(), cmd.children().end(),
                     [name](const auto& child) { return child->name() == name; });
}

bool namedBy(const Command& cmd, std::string_view name) {
  return cmd.name() == name ||
         std::find(cmd.aliases.begin(), cmd.aliases.end(), name) != cmd.aliases.end();
}

}  // namespace

Program::Program(const Command& root, Builtins builtins) : root_(&root) {
  // help_, complete_ and completion_ stay null here, which children and isHelpCommand test for.
  if (builtins == Builtins::None)
    return;
  help_ = std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + root.name() +
          " help [path to command] for full details.");
  help_->action = [this](const Invocation&, const std::vector<std::string>& args,
                         const Streams& io) -> tolvar::Failure {
    tolvar::Result<Invocation> found = resolve(*this, args);
    // An unknown topic is reported on io.err but still returns no failure. Since resolve fails
    // only at the root, `help ci nope` shows the help of ci instead.
    if (!found) {
      io.err.write("Unknown help topic " + tolvar::text::quoteWordList(args) + "\n");
      io.err.write(usageText(*this, *root_));
      return std::nullopt;
    }
    // flags includes the help flag only once it is attached, so this comes before the text is
    // made.
    attachHelpFlag(*found->command);
    io.out.write(helpText(*this, *found->command));
    return std::nullopt;
  };
  // The link goes one way: the tool's root is const and its child list stays as it was, so
  // children has to add these commands itself.
  help_->parent_ = root_;
  complete_ = newCompleteCommand(*this);
  complete_->parent_ = root_;
  if (!hasChildNamed(root, "completion")) {
    completion_ = newCompletionCommand(root);
    completion_->parent_ = root_;
  }
}

// Defined here because destroying the map's unique_ptrs needs HelpFlag complete, and the header
// only declares it.
Program::~Program() = default;

tolvar::Result<Invocation> Program::resolveLine(const std::vector<std::string>& words) {
  // Reachable by name for this one walk: it can only be the first name at the root.
  servesCompletion_ = true;
  tolvar::Result<Invocation> found = resolve(*this, words);
  // A failed walk has no command to compare, so found is tested first. Reaching any other command
  // hides `__complete` again.
  servesCompletion_ = found && found->command == complete_.get();
  return found;
}

// The tool's commands come first and findChild takes the first match, so a tool's own `help` wins
// over the parser's.
std::vector<const Command*> Program::children(const Command& cmd) const {
  std::vector<const Command*> out;
  for (const auto& child : cmd.children())
    out.push_back(child.get());
  if (&cmd != root_)
    return out;
  // A root without commands of its own gets no `help`, though completion_ below does not depend on
  // that.
  if (help_ && !cmd.children().empty())
    out.push_back(help_.get());
  if (complete_ && servesCompletion_)
    out.push_back(complete_.get());
  if (completion_)
    out.push_back(completion_.get());
  return out;
}

const Command* Program::findChild(const Command& cmd, std::string_view name) const {
  for (const Command* child : children(cmd)) {
    if (namedBy(*child, name))
      return child;
  }
  return nullptr;
}

bool Program::isHelpCommand(const Command& cmd) const {
  // Compared by address, so a tool's own command named help is not mistaken for the parser's.
  return help_ && &cmd == help_.get();
}

bool Program::isListed(const Command& cmd) const {
  if (cmd.hidden || isHelpCommand(cmd))
    return false;
  if (cmd.action)
    return true;
  // A command without an action is listed only for the sake of its children: a group whose
  // children are all hidden disappears too.
  const std::vector<const Command*> kids = children(cmd);
  return std::any_of(kids.begin(), kids.end(),
                     [this](const Command* child) { return isListed(*child); });
}

std::vector<const Command*> Program::listedChildren(const Command& cmd) const {
  std::vector<const Command*> listed;
  const std::vector<const Command*> kids = children(cmd);
  // `help` does not count as listed, so it cannot keep a list alive alone: with nothing else to
  // show, the result is empty.
  if (std::none_of(kids.begin(), kids.end(),
                   [this](const Command* child) { return isListed(*child); }))
    return listed;
  for (const Command* child : kids) {
    if (isListed(*child) || isHelpCommand(*child))
      listed.push_back(child);
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return listed;
}

void Program::attachHelpFlag(const Command& cmd) {
  // A second call for the same command changes nothing, so a value already parsed into its help
  // flag survives.
  if (cmd.findFlag("help") != nullptr || helpFlags_.count(&cmd) != 0)
    return;
  // When the command's own flag holds -h, the help flag answers to --help alone.
  const bool shorthandTaken = std::any_of(cmd.flags().begin(), cmd.flags().end(),
                                          [](const Flag& flag) { return flag.shorthand() == "h"; });
  helpFlags_.emplace(&cmd, std::make_unique<HelpFlag>(cmd.name(), !shorthandTaken));
}

FlagList Program::flags(const Command& cmd) const {
  FlagList out;
  for (const Flag& flag : cmd.flags())
    out.push_back(&flag);
  const auto help = helpFlags_.find(&cmd);
  if (help != helpFlags_.end())
    out.push_back(&help->second->flag);
  return out;
}

bool Program::helpRequested(const Command& cmd) const {
  for (const Flag* flag : flags(cmd)) {
    // The type is tested before std::get, which throws on another alternative. A tool's own bool
    // flag named help counts as well; one of another type yields false.
    if (flag->name() == "help" && flag->type() == FlagType::Bool)
      return *std::get<bool*>(flag->target());
  }
  return false;
}

}  // namespace cli
