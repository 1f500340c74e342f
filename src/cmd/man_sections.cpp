// What the man pages say beyond the help: the tool's environment, files and exit statuses.
#include "man_sections.h"

#include <string>
#include <utility>

namespace tolvar {
namespace {

// This is prose that no code checks: a change to the token search, the HTTP client or the kubectl
// and zstd calls has to be repeated here by hand. Adjacent literals are joined with nothing
// between them, so each piece needs its own trailing space. The "Without either" paragraph under
// SSL_CERT_DIR also speaks of SSL_CERT_FILE, so those two entries must stay together.
cli::ManSection logsEnvironment() {
  return {"Environment",
          {
              {"FORGEJO_TOKEN",
               "The API token, when set and not empty; otherwise the token comes from tea's "
               "configuration (see FILES). It is sent only over HTTPS, only to the --host "
               "server, and never printed."},
              {"XDG_CONFIG_HOME",
               "When set to an absolute path, $XDG_CONFIG_HOME/tea/config.yml is the first "
               "place of tea's configuration."},
              {"HOME",
               "The home directory, under which the other places of tea's "
               "configuration lie."},
              {"SSL_CERT_FILE",
               "A PEM bundle of trusted certificates, read instead of the system's bundle."},
              {"SSL_CERT_DIR",
               "A hashed directory of trusted certificates (as openssl rehash makes it), read "
               "instead of the system's directory.\n"
               "\n"
               "Without either, the server's certificate is checked against the system's trust "
               "store: where libcurl knows a hashed directory (Debian, Ubuntu: /etc/ssl/certs), "
               "that directory alone; elsewhere the library's default."},
              {"https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY",
               "The proxy for the HTTPS requests, as curl reads them (the lower-case name "
               "first)."},
              {"no_proxy, NO_PROXY",
               "The hosts reached without the proxy: names, domains or addresses separated by "
               "commas, or * for all."},
              {"PATH",
               "Where kubectl and zstd are found, which --logs runs: kubectl exec with its "
               "current context reads the log out of the Forgejo pod, and zstd decompresses "
               "it."},
              {"KUBECONFIG",
               "Read by kubectl, as always: it names the configuration whose current context "
               "--logs uses."},
          }};
}

// The first entry has an empty term because it introduces the others. It promises that the places
// of tea's configuration are listed in the order they are searched, so those entries cannot be
// sorted or moved freely. In the log path, task 261 gives 261 modulo 256 = 5, hence the directory
// 05 and the file 05/261.log.zst.
cli::ManSection logsFiles() {
  return {"Files",
          {
              {"",
               "When FORGEJO_TOKEN is empty, the token is that of the first login in tea's "
               "configuration whose URL names the --host server, looked for in the files "
               "below, in this order. The first matching login ends the search, even when it "
               "holds no token (as a login whose token tea keeps in the system's credential "
               "store). A file that is missing, unreadable or not valid YAML is skipped.\n"
               "\n"
               "Logins match by host name alone, so a --host with a port "
               "(git.example.com:3000) never matches one: for a server on a port other than "
               "443, set FORGEJO_TOKEN."},
              {"$XDG_CONFIG_HOME/tea/config.yml",
               "tea's file when XDG_CONFIG_HOME is set to an absolute path."},
              {"~/.config/tea/config.yml", "tea's file on Linux."},
              {"~/Library/Application Support/tea/config.yml", "tea's file on macOS."},
              {"~/.tea/tea.yml", "The file of older tea releases."},
              {"PREFIX/OWNER/NAME/XX/ID.log.zst",
               "A task's log in the Forgejo container, read with kubectl exec ... cat: PREFIX "
               "is --log-prefix, OWNER/NAME the repository as the server stores it (give "
               "--repo in that letter case), XX the task ID modulo 256 in two hexadecimal "
               "digits and ID the task ID."},
          }};
}

// Every page that has this section describes the same two statuses, 0 and 1; only the wording
// differs by command.
cli::ManSection exitStatus(std::string success, std::string failure) {
  return {"Exit status", {{"0", std::move(success)}, {"1", std::move(failure)}}};
}

}  // namespace

std::vector<cli::ManSection> manSections(const cli::Command& cmd) {
  // The full path is compared, not the last name, so a `logs` elsewhere in the tree would not get
  // these sections. Renaming a command or moving it makes its sections vanish without an error
  // unless the string here follows.
  const std::string path = cmd.commandPath();
  if (path == "tolvar") {
    // Status 0 for an unknown help topic matches the `help` action in Program, which reports it
    // and returns no failure. An unknown first word is different: there resolve itself fails.
    return {
        exitStatus("The help was printed; also by tolvar help with words that name no "
                   "command, which it reports on standard error. A command's own exit "
                   "statuses are in its page.",
                   "A first word that names no command, or a flag that tolvar does not "
                   "take; the error is on standard error.")};
  }
  // resolve fails only at the root, so `tolvar ci nope` still reaches ci and ends with 0, while
  // `tolvar nope` ends with 1.
  if (path == "tolvar ci") {
    return {exitStatus("The help was printed, also for words that name no command below ci.",
                       "A flag that ci does not take; the error is on standard error.")};
  }
  if (path == "tolvar ci logs") {
    // Files has to be on this page because the FORGEJO_TOKEN entry refers to it. The two outcomes
    // of a failed log fetch follow the code: printAllTaskLogs reports it and goes on, while
    // printSingleTaskLog returns it as the command's error.
    return {logsEnvironment(), logsFiles(),
            exitStatus("The runs, the tasks, the logs or the help were printed, also when "
                       "there were no runs or tasks to list. With --run and --logs, a task "
                       "whose log cannot be fetched is reported on standard error and the "
                       "other logs are still printed: the status stays 0.",
                       "An error, reported on standard error: a flag or value that logs does "
                       "not take, no token, a request that failed or was refused, a log that "
                       "could not be fetched (--task), or output that could not be written.")};
  }
  // The parser's `completion` matches because Program sets its parent to the root; the path would
  // otherwise lack the tool's name.
  if (path == "tolvar completion") {
    return {exitStatus("The script or the help was printed.",
                       "A word after the shell's name, a flag the command does not take, or a "
                       "script that could not be written; the error is on standard error.")};
  }
  // An empty list is the normal answer for any other command, such as the parser's `help`, and
  // means that there is nothing to add.
  return {};
}

}  // namespace tolvar
