"""The command line of the built binary: argv -> exact stdout, stderr and exit status.

Command lines that reach the logs action run with an empty HOME and no
FORGEJO_TOKEN, so the action fails at once with its no-token error; that error
on the error path proves the parser let the action run, without any network.
"""
import os
import signal
import subprocess
import tempfile
import unittest

from support.e2e import BIN, DEFAULT_HOST, NO_TOKEN, clean_env, error_path, golden, usage_of

ROOT = golden("root.txt")
CI = golden("ci.txt")
LOGS = golden("logs.txt")
HELP = golden("help.txt")
COMPLETION = golden("completion.txt")


def unknown_command(message):
    """The unknown-command report followed by the entry's repetition of the message."""
    return (b"Error: " + message + b"\n" + b"Run 'tolvar --help' for usage.\n" + message +
            b"\n")


def did_you_mean(*names):
    return b"\n\nDid you mean this?\n" + b"".join(b"\t" + n + b"\n" for n in names)


def logs_error(message):
    return (1, b"", error_path(message, usage_of(LOGS)))


ACTION_RAN = logs_error(NO_TOKEN.encode())


def run(args, **kwargs):
    with tempfile.TemporaryDirectory() as home:
        return subprocess.run([BIN] + args, env=clean_env(home), capture_output=True, timeout=30,
                              **kwargs)


def as_bytes(args):
    return [a if isinstance(a, bytes) else a.encode() for a in args]


class CommandLineCase(unittest.TestCase):
    maxDiff = None

    def check_table(self, table):
        for args, (status, stdout, stderr) in table:
            with self.subTest(args=args):
                p = run(as_bytes(args))
                self.assertEqual(p.stdout, stdout)
                self.assertEqual(p.stderr, stderr)
                self.assertEqual(p.returncode, status)


class HelpTexts(CommandLineCase):
    def test_help_of_ci_and_logs(self):
        self.check_table([
            (["ci"], (0, CI, b"")),
            (["ci", "-h"], (0, CI, b"")),
            (["ci", "--help"], (0, CI, b"")),
            (["help", "ci"], (0, CI, b"")),
            # Below the root a word that names nothing is no error and brings no suggestion.
            (["ci", "nothing"], (0, CI, b"")),
            (["ci", "help"], (0, CI, b"")),
            (["help", "ci", "nothing"], (0, CI, b"")),
            (["ci", "logs", "--help"], (0, LOGS, b"")),
            (["ci", "logs", "-h"], (0, LOGS, b"")),
            (["ci", "logs", "-hh"], (0, LOGS, b"")),
            (["ci", "logs", "-h=1"], (0, LOGS, b"")),
            (["ci", "logs", "--run", "5", "--help"], (0, LOGS, b"")),
            (["ci", "logs", "extra", "--help=true"], (0, LOGS, b"")),
            (["help", "ci", "logs"], (0, LOGS, b"")),
            (["help", "--", "ci", "logs"], (0, LOGS, b"")),
        ])

    def test_help_of_help(self):
        self.check_table([
            (["help", "help"], (0, HELP, b"")),
            (["help", "-h"], (0, HELP, b"")),
            (["help", "--logs"], (1, b"", error_path(b"unknown flag: --logs", usage_of(HELP)))),
        ])

    def test_logs_help_shows_the_build_default_host(self):
        line = (b"      --host string         Forgejo hostname (default \"" +
                DEFAULT_HOST.encode() + b"\")\n")
        self.assertIn(line, run(["ci", "logs", "-h"]).stdout)

    def test_help_of_the_root(self):
        self.check_table([
            ([], (0, ROOT, b"")),
            (["-h"], (0, ROOT, b"")),
            (["--help"], (0, ROOT, b"")),
            (["help"], (0, ROOT, b"")),
            # During resolution -h and --help are not yet bool flags: they take "ci".
            (["-h", "ci"], (0, ROOT, b"")),
            (["--help", "ci"], (0, ROOT, b"")),
            # "--" ends the search for a command name: the root runs, and prints its help.
            (["--", "cx"], (0, ROOT, b"")),
        ])

    def test_completion_without_a_shell_prints_its_help(self):
        self.check_table([
            (["completion"], (0, COMPLETION, b"")),
            (["help", "completion"], (0, COMPLETION, b"")),
        ])

    def test_completion_subcommands_take_no_words(self):
        message = b'unknown command "extra" for "tolvar completion bash"'
        self.check_table([
            (["completion", "bash", "extra"],
             (1, b"", error_path(message, golden("completion_bash_usage.txt")))),
        ])


class UnknownHelpTopic(CommandLineCase):
    def test_unknown_topic_goes_to_stderr_without_flags_and_exits_0(self):
        usage = golden("root_usage_without_flags.txt")
        self.check_table([
            (["help", "nothing"], (0, b"", b"Unknown help topic [`nothing`]\n" + usage)),
            (["help", "CI"], (0, b"", b"Unknown help topic [`CI`]\n" + usage)),
            # Backquoted unless a word holds a backquote or a control other than the tab.
            (["help", "a`b", "x y", "\t", "\x01", "\u0085", "é"],
             (0, b"",
              b'Unknown help topic ["a`b" `x y` `\t` "\\x01" "\\u0085" `\xc3\xa9`]\n' + usage)),
            ([b"help", b"\xff", b"nothing"],
             (0, b"", b'Unknown help topic ["\\xff" `nothing`]\n' + usage)),
        ])


class UnknownCommand(CommandLineCase):
    def test_reports_and_suggestions(self):
        cx = b'unknown command "cx" for "tolvar"' + did_you_mean(b"ci")
        self.check_table([
            (["cx"], (1, b"", unknown_command(cx))),
            (["", "cx"], (1, b"", unknown_command(cx))),
            # A flag at the root takes the next word, so "cx" is the first name.
            (["--logs", "x", "cx"], (1, b"", unknown_command(cx))),
            (["CI", "logs"],
             (1, b"", unknown_command(b'unknown command "CI" for "tolvar"' + did_you_mean(b"ci")))),
            # help is never suggested.
            (["hepl"], (1, b"", unknown_command(b'unknown command "hepl" for "tolvar"'))),
            (["logs"], (1, b"", unknown_command(b'unknown command "logs" for "tolvar"'))),
            # Two characters are two code points from "ci", not four bytes.
            (["éé"], (1, b"", unknown_command(
                b'unknown command "\xc3\xa9\xc3\xa9" for "tolvar"' + did_you_mean(b"ci")))),
            (["x\ny"], (1, b"", unknown_command(b'unknown command "x\\ny" for "tolvar"'))),
            ([b"\xffxyz"], (1, b"", unknown_command(b'unknown command "\\xffxyz" for "tolvar"'))),
        ])

    def test_suggestions_follow_registration_order(self):
        c = b'unknown command "c" for "tolvar"' + did_you_mean(b"ci", b"completion")
        comp = b'unknown command "COMPL" for "tolvar"' + did_you_mean(b"completion")
        self.check_table([
            (["c"], (1, b"", unknown_command(c))),
            (["COMPL"], (1, b"", unknown_command(comp))),
            (["completoin"], (1, b"", unknown_command(
                b'unknown command "completoin" for "tolvar"' + did_you_mean(b"completion")))),
        ])

    def test_flag_error_at_the_root_prints_the_root_usage(self):
        # "-x" takes "cx" for its value during resolution, so the root runs and fails on -x.
        self.check_table([
            (["-x", "cx"], (1, b"", error_path(b"unknown shorthand flag: 'x' in -x",
                                                usage_of(ROOT)))),
        ])


class FlagErrors(CommandLineCase):
    def test_ci_usage_on_flag_errors(self):
        self.check_table([
            (["ci", "--nope"], (1, b"", error_path(b"unknown flag: --nope", usage_of(CI)))),
            # During resolution --logs took "logs" for its value; ci then knows no --logs.
            (["ci", "--logs", "logs"], (1, b"", error_path(b"unknown flag: --logs",
                                                           usage_of(CI)))),
        ])

    def test_messages(self):
        def invalid(value, flag, reason):
            return logs_error(b'invalid argument "' + value + b'" for "' + flag + b'" flag: ' +
                              reason)

        def bad_int(text):
            return b'strconv.ParseInt: parsing "' + text + b'": invalid syntax'

        def out_of_range(text):
            return b'strconv.ParseInt: parsing "' + text + b'": value out of range'

        self.check_table([
            (["ci", "logs", "--pr"], logs_error(b"flag needs an argument: --pr")),
            (["ci", "logs", "--run", "5", "--branch"], logs_error(b"flag needs an argument: --branch")),
            (["ci", "logs", "--pr="], invalid(b"", b"--pr", bad_int(b""))),
            (["ci", "logs", "--run", "08"], invalid(b"08", b"--run", bad_int(b"08"))),
            (["ci", "logs", "--run", "1__0"], invalid(b"1__0", b"--run", bad_int(b"1__0"))),
            (["ci", "logs", "--run", "_1"], invalid(b"_1", b"--run", bad_int(b"_1"))),
            (["ci", "logs", "--task=0x"], invalid(b"0x", b"--task", bad_int(b"0x"))),
            (["ci", "logs", "--task=-"], invalid(b"-", b"--task", bad_int(b"-"))),
            (["ci", "logs", "--run", "9223372036854775808"],
             invalid(b"9223372036854775808", b"--run", out_of_range(b"9223372036854775808"))),
            (["ci", "logs", "--pr=-0x8000000000000001"],
             invalid(b"-0x8000000000000001", b"--pr", out_of_range(b"-0x8000000000000001"))),
            (["ci", "logs", "--run", "\x01é"],
             invalid(b"\\x01\xc3\xa9", b"--run", bad_int(b"\\x01\xc3\xa9"))),
            ([b"ci", b"logs", b"--run", b"\xff"], invalid(b"\\xff", b"--run", bad_int(b"\\xff"))),
            (["ci", "logs", "--logs=yes"],
             invalid(b"yes", b"--logs", b'strconv.ParseBool: parsing "yes": invalid syntax')),
            (["ci", "logs", "-h=yes"],
             invalid(b"yes", b"-h, --help", b'strconv.ParseBool: parsing "yes": invalid syntax')),
            (["ci", "logs", "-p", "5"], logs_error(b"unknown shorthand flag: 'p' in -p")),
            (["ci", "logs", "-hp"], logs_error(b"unknown shorthand flag: 'p' in -p")),
            (["ci", "logs", "-ph"], logs_error(b"unknown shorthand flag: 'p' in -ph")),
            (["ci", "logs", "-é"], logs_error(b"unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9")),
            (["ci", "logs", "-hé"], logs_error(b"unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9")),
            (["ci", "logs", "-'"], logs_error(b"unknown shorthand flag: '\\'' in -'")),
            ([b"ci", b"logs", b"-\xff"], logs_error(b"unknown shorthand flag: '\\xff' in -\xff")),
            (["ci", "logs", "--Host", "x"], logs_error(b"unknown flag: --Host")),
            (["ci", "logs", "--hos=x"], logs_error(b"unknown flag: --hos")),
            (["ci", "logs", "---run=5"], logs_error(b"bad flag syntax: ---run=5")),
            (["ci", "logs", "--=5"], logs_error(b"bad flag syntax: --=5")),
        ])

    def test_help_shorthand_with_an_empty_value(self):
        # "=" right after -h gives it the rest of the word, here nothing, which no bool takes.
        message = (b'invalid argument "" for "-h, --help" flag: '
                   b'strconv.ParseBool: parsing "": invalid syntax')
        fish_usage = golden("completion_bash_usage.txt").replace(b"bash", b"fish")
        self.check_table([
            (["ci", "logs", "-h="], logs_error(message)),
            (["ci", "logs", "-hh="], logs_error(message)),
            (["ci", "logs", "-h=", "--run", "5"], logs_error(message)),
            # Before a subcommand name "-h=" stands alone, so the name still selects.
            (["ci", "-h=", "logs"], logs_error(message)),
            (["-h=", "ci"], (1, b"", error_path(message, usage_of(CI)))),
            (["-h="], (1, b"", error_path(message, usage_of(ROOT)))),
            (["completion", "fish", "-h="], (1, b"", error_path(message, fish_usage))),
        ])

    def test_a_flag_error_wins_over_help(self):
        reason = b'invalid argument "x" for "--run" flag: strconv.ParseInt: parsing "x": invalid syntax'
        self.check_table([
            (["ci", "logs", "--help", "--run", "x"], logs_error(reason)),
            (["ci", "logs", "--run", "x", "--help"], logs_error(reason)),
        ])


class TheActionRuns(CommandLineCase):
    def test_accepted_command_lines_reach_the_action(self):
        self.check_table([
            (["ci", "logs"], ACTION_RAN),
            (["ci", "logs", "extra", "words"], ACTION_RAN),
            (["ci", "logs", "help"], ACTION_RAN),
            (["ci", "--pr", "5", "logs"], ACTION_RAN),
            (["ci", "logs", "--run", "5", "--run", "7"], ACTION_RAN),
            (["ci", "logs", "--logs=false"], ACTION_RAN),
            (["ci", "logs", "--logs", "false"], ACTION_RAN),
            (["ci", "logs", "--branch", "--logs"], ACTION_RAN),
            (["ci", "logs", "--branch="], ACTION_RAN),
            (["ci", "logs", "--", "--pr", "5", "--nope"], ACTION_RAN),
            (["ci", "logs", "--help=false"], ACTION_RAN),
            (["ci", "logs", "-hh=false"], ACTION_RAN),
            (["ci", "logs", "-", ""], ACTION_RAN),
            (["ci", "logs", "--run", "0x10", "--task", "010", "--pr", "0b11"], ACTION_RAN),
            (["ci", "logs", "--run=1_000", "--pr", "-5", "--task=+0o17"], ACTION_RAN),
            (["ci", "logs", "--run", "-9223372036854775808", "--task", "0x_7fff_ffff"], ACTION_RAN),
        ])


class BrokenPipe(unittest.TestCase):
    def test_help_into_a_closed_pipe_ends_quietly(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            with tempfile.TemporaryDirectory() as home:
                p = subprocess.run([BIN, "ci", "logs", "--help"], stdout=write_end,
                                   stderr=subprocess.PIPE, env={"HOME": home}, timeout=30)
        finally:
            os.close(write_end)
        self.assertEqual(p.stderr, b"")
        self.assertEqual(p.returncode, -signal.SIGPIPE)

    def test_help_piped_into_head(self):
        p = subprocess.run(["sh", "-c", '"$0" --help | head -1', BIN], capture_output=True,
                           timeout=30)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(p.stdout, ROOT.split(b"\n")[0] + b"\n")
        self.assertEqual(p.stderr, b"")


if __name__ == "__main__":
    unittest.main()
