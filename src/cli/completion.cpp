// The `completion` command that writes the shell scripts, and the hidden
// `__complete` that answers them.
//
// Request. The scripts run
//     PROG __complete WORD...          (PROG __completeNoDesc WORD... without descriptions)
// where the WORDs are the words of the command line after the program's name, up
// to the cursor. The last WORD is the word being completed: the part of the word
// under the cursor before it, or the empty word after a blank.
//
// Answer, on standard output, with exit status 0 whenever a WORD is given:
//     VALUE<TAB>DESCRIPTION       one line per candidate; without a description,
//     VALUE                       or from __completeNoDesc, the value alone
//     :DIRECTIVE                  the last line, a decimal bit set:
//                                   1  offer no file names when nothing fits
//                                   2  show the candidates in their order, unsorted
// Candidates are whole words that begin with the last WORD; descriptions are one
// line. An answer without a valid last line means that nothing is offered.
//
// Values and descriptions may come from a server, and every shell shows them on
// the user's terminal and inserts the values into the command line, so:
//   a value that is empty, longer than kMaxValueBytes, or holds anything that
//     text::terminalSafe would change (a control, a bidirectional control, an
//     invalid byte) is left out: it cannot be offered as it is;
//   a description has its line breaks and tabs as blanks, every other control in
//     its visible form, and is cut to kMaxDescriptionBytes between characters.
//
// What is offered for the last word:
//   after "--" among the command's words: nothing;
//   after a flag that takes a value (--run 8, --run=8): that flag's values from its
//     ValueCompleter, which sees the flags of the line parsed, in the order it gives
//     them (directive 2); never flag names;
//   a word beginning with "-": the command's flags with their help texts;
//   otherwise: the subcommands of the command, with their short descriptions, as
//     long as no other word stands in the way; after `help`, command paths.
#include "completion.h"

#include <set>
#include <utility>
#include <vector>

#include "help.h"
#include "parse.h"
#include "program.h"
#include "text/quote.h"
#include "text/terminal.h"

namespace cli {
namespace {

constexpr int kNoFileNames = 1;
constexpr int kKeepOrder = 2;

// Far above any real branch name, run number or flag, and far below what makes a
// shell slow (bash with bash-completion) or crash (zsh 5.9 at some 7000 bytes).
constexpr size_t kMaxValueBytes = 256;
constexpr size_t kMaxDescriptionBytes = 256;

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Where the word being completed stands among the words the command received.
struct LineState {
  bool afterDashDash = false;
  bool hasName = false;        // a word that is not a flag nor a flag's value
  const Flag* flag = nullptr;  // the flag whose value the word is
  bool unknownFlag = false;    // the word follows a flag the command lacks
  std::vector<std::string> names;
};

// Reads the words before the one being completed with the classifier that
// resolution uses, over the command's flags with its help flag attached.
LineState scanWords(const FlagList& flags, const std::vector<std::string>& words) {
  LineState state;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordRole role = classifyWord(flags, words[i]);
    switch (role.kind) {
      case WordKind::EndOfFlags:
        state.afterDashDash = true;
        return state;
      case WordKind::TakesNext:
        if (i + 1 == words.size()) {
          state.flag = role.flag;
          state.unknownFlag = role.flag == nullptr;
        }
        ++i;
        break;
      case WordKind::Alone:
        break;
      case WordKind::Name:
        state.hasName = true;
        state.names.push_back(words[i]);
        break;
    }
  }
  return state;
}

// The children that help lists.
void addSubcommands(const Program& program, const Command& cmd, std::string_view word,
                    std::vector<Candidate>& out) {
  for (const Command* child : program.listedChildren(cmd)) {
    if (startsWith(child->name(), word))
      out.push_back(Candidate{child->name(), child->shortDesc});
  }
}

void addFlags(const Program& program, const Command& cmd, std::string_view word,
              std::vector<Candidate>& out) {
  const FlagList flags = visibleFlagsByName(program, cmd);
  for (const Flag* flag : flags) {
    if (startsWith("--" + flag->name(), word))
      out.push_back(Candidate{"--" + flag->name(), flag->usage()});
  }
  if (startsWith(word, "--"))
    return;
  for (const Flag* flag : flags) {
    if (!flag->shorthand().empty() && startsWith("-" + flag->shorthand(), word))
      out.push_back(Candidate{"-" + flag->shorthand(), flag->usage()});
  }
}

// The values of flag that begin with word, each written after prefix.
void addValues(const Command& cmd, const Flag& flag, std::string_view word,
               const std::string& prefix, std::vector<Candidate>& out) {
  if (!flag.completer())
    return;
  for (Candidate& c : flag.completer()(cmd, word)) {
    if (startsWith(c.value, word))
      out.push_back(Candidate{prefix + c.value, std::move(c.description)});
  }
}

// After `help`: the commands below the one its words name.
void addHelpTopics(const Program& program, const std::vector<std::string>& topic,
                   std::string_view word, std::vector<Candidate>& out) {
  tolvar::Result<Invocation> found = resolve(program, topic);
  if (!found)
    return;
  if (scanWords(program.flags(*found->command), found->args).hasName)
    return;
  addSubcommands(program, *found->command, word, out);
}

// What is offered, and whether the shell is to keep it in its order.
struct Offer {
  std::vector<Candidate> candidates;
  bool keepOrder = false;
};

Offer candidatesFor(Program& program, std::vector<std::string> words) {
  Offer offer;
  std::vector<Candidate>& out = offer.candidates;
  const std::string word = words.back();
  words.pop_back();

  tolvar::Result<Invocation> found = resolve(program, words);
  if (!found)
    return offer;
  const Command& cmd = *found->command;
  program.attachHelpFlag(cmd);
  const FlagList flags = program.flags(cmd);
  std::vector<std::string>& rest = found->args;
  const LineState state = scanWords(flags, rest);
  if (state.afterDashDash || state.unknownFlag)
    return offer;

  const Flag* valueFlag = state.flag;
  std::string prefix;
  std::string_view value = word;
  if (valueFlag == nullptr && startsWith(word, "--") && word.find('=') != std::string::npos) {
    const size_t equals = word.find('=');
    valueFlag = findFlag(flags, std::string_view(word).substr(2, equals - 2));
    if (valueFlag == nullptr || valueFlag->type() == FlagType::Bool)
      return offer;
    prefix = word.substr(0, equals + 1);
    value = std::string_view(word).substr(equals + 1);
  }

  if (valueFlag != nullptr) {
    // The completer sees the other flags of the line; a word it cannot parse
    // leaves the flags before it set, which is the best that can be had.
    if (state.flag != nullptr)
      rest.pop_back();
    (void)parseFlags(flags, rest);
    addValues(cmd, *valueFlag, value, prefix, out);
    offer.keepOrder = true;
    return offer;
  }
  if (startsWith(word, "-")) {
    addFlags(program, cmd, word, out);
    return offer;
  }
  if (program.isHelpCommand(cmd)) {
    addHelpTopics(program, state.names, word, out);
    return offer;
  }
  if (!state.hasName)
    addSubcommands(program, cmd, word, out);
  return offer;
}

// A description on one line that is safe to show: line breaks and tabs become
// blanks, other controls their visible form, and a long one is cut.
std::string oneLine(std::string_view text) {
  std::string out;
  for (char c : text)
    out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  const size_t end = out.find_last_not_of(' ');
  out.resize(end == std::string::npos ? 0 : end + 1);
  return tolvar::text::terminalSafeCut(out, kMaxDescriptionBytes);
}

// Whether a value can be offered as it is.
bool offerable(const std::string& value) {
  return !value.empty() && value.size() <= kMaxValueBytes &&
         tolvar::text::terminalSafe(value) == value;
}

std::string answer(const Offer& offer, bool descriptions) {
  std::string text;
  std::set<std::string> seen;
  for (const Candidate& c : offer.candidates) {
    if (!offerable(c.value))
      continue;
    if (!seen.insert(c.value).second)
      continue;
    text += c.value;
    const std::string description = descriptions ? oneLine(c.description) : "";
    if (!description.empty())
      text += "\t" + description;
    text += "\n";
  }
  // Nothing offered has no order to keep: every value may have been left out.
  const int directive = kNoFileNames | (offer.keepOrder && !text.empty() ? kKeepOrder : 0);
  return text + ":" + std::to_string(directive) + "\n";
}

constexpr const char* kCompletionLong =
    "Generate the autocompletion script for %s for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n";

struct ShellInfo {
  Shell shell;
  const char* name;
  const char* longDesc;  // %s stands for the program's name
};

constexpr ShellInfo kShells[] = {
    {Shell::Bash, "bash",
     "Generate the autocompletion script for bash.\n"
     "\n"
     "It works best with the bash-completion package (version 2) loaded in your shell.\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "  source <(%s completion bash)\n"
     "\n"
     "To load completions for every new session, save the script once where\n"
     "bash-completion looks for it:\n"
     "\n"
     "  mkdir -p ~/.local/share/bash-completion/completions\n"
     "  %s completion bash > ~/.local/share/bash-completion/completions/%s\n"
     "\n"
     "or add the line 'source <(%s completion bash)' to ~/.bashrc.\n"
     "\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {Shell::Zsh, "zsh",
     "Generate the autocompletion script for zsh.\n"
     "\n"
     "If shell completion is not already enabled in your environment, enable it\n"
     "once by adding this line to ~/.zshrc:\n"
     "\n"
     "  autoload -Uz compinit && compinit\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "  source <(%s completion zsh)\n"
     "\n"
     "To load completions for every new session, save the script once as _%s in a\n"
     "directory of $fpath, for instance:\n"
     "\n"
     "  mkdir -p ~/.zsh/completions\n"
     "  %s completion zsh > ~/.zsh/completions/_%s\n"
     "\n"
     "and put the line 'fpath=(~/.zsh/completions $fpath)' in ~/.zshrc before compinit.\n"
     "\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {Shell::Fish, "fish",
     "Generate the autocompletion script for fish.\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "  %s completion fish | source\n"
     "\n"
     "To load completions for every new session, save the script once:\n"
     "\n"
     "  %s completion fish > ~/.config/fish/completions/%s.fish\n"
     "\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {Shell::PowerShell, "powershell",
     "Generate the autocompletion script for PowerShell.\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "  %s completion powershell | Out-String | Invoke-Expression\n"
     "\n"
     "To load completions for every new session, add the output of the above command\n"
     "to your PowerShell profile.\n"},
};

// Every %s of format filled with the same text.
std::string fill(std::string_view format, std::string_view text) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out += text;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::unique_ptr<Command> newShellCommand(const Command& root, const ShellInfo& info) {
  auto cmd = std::make_unique<Command>(
      info.name, std::string("Generate the autocompletion script for ") + info.name,
      fill(info.longDesc, root.name()));
  auto noDescriptions = std::make_shared<bool>(false);
  cmd->boolFlag(noDescriptions.get(), "no-descriptions", false, "disable completion descriptions");
  cmd->argsCheck = [](const Command& self,
                      const std::vector<std::string>& args) -> tolvar::Failure {
    if (args.empty())
      return std::nullopt;
    return tolvar::Error{"unknown command " + tolvar::text::quote(args.front()) + " for " +
                         tolvar::text::quote(self.commandPath())};
  };
  const Shell shell = info.shell;
  cmd->ownManPage = false;
  cmd->action = [&root, shell, noDescriptions](const Invocation&, const std::vector<std::string>&,
                                               const Streams& io) -> tolvar::Failure {
    io.out.write(completionScript(shell, root.name(), !*noDescriptions));
    return std::nullopt;
  };
  return cmd;
}

}  // namespace

std::unique_ptr<Command> newCompletionCommand(const Command& root) {
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      fill(kCompletionLong, root.name()));
  for (const ShellInfo& info : kShells)
    completion->addCommand(newShellCommand(root, info));
  return completion;
}

std::unique_ptr<Command> newCompleteCommand(Program& program) {
  auto complete = std::make_unique<Command>("__complete [command-line]", "");
  complete->hidden = true;
  complete->aliases = {"__completeNoDesc"};
  // The words belong to the line being completed, not to this command.
  complete->disableFlagParsing = true;
  complete->argsCheck = [](const Command&,
                           const std::vector<std::string>& args) -> tolvar::Failure {
    if (args.empty())
      return tolvar::Error{"requires at least 1 arg(s), only received 0"};
    return std::nullopt;
  };
  complete->action = [&program](const Invocation& run, const std::vector<std::string>& args,
                                const Streams& io) -> tolvar::Failure {
    const bool descriptions = run.calledAs != "__completeNoDesc";
    io.out.write(answer(candidatesFor(program, args), descriptions));
    return std::nullopt;
  };
  return complete;
}

}  // namespace cli
