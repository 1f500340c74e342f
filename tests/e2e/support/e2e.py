"""What every end-to-end module shares: the binary under test, the goldens, the texts of
the error path, a clean environment, zstd, and a session that leaves nothing behind.

Importing this module starts the session of the run:
- every temporary folder of the run, this process's and its children's (through
  TMPDIR), is made inside one folder, removed when the run ends;
- beside it, a folder with a short path (short_dir) holds what cannot live under a long
  TMPDIR: Unix sockets, whose path macOS limits to 104 bytes, and what another user
  must reach; it goes with the run too;
- every child process is remembered; when the run is interrupted (SIGINT as a
  terminal's Ctrl-C sends it to the whole group, SIGTERM, SIGHUP) the children still
  running are ended, with their process groups where they lead one (a tmux server,
  a tool started in a session of its own), the folder goes, and the run ends by that
  signal, without a traceback. A second Ctrl-C during the cleanup is ignored.
"""
import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from .pod import log_path  # noqa: F401 (the modules take it from here)

SUPPORT_DIR = Path(__file__).resolve().parent
DATA_DIR = SUPPORT_DIR.parent.parent / "data"
HELP_DIR = DATA_DIR / "help"
FAKE_KUBECTL = str(SUPPORT_DIR / "fake_kubectl")
DEFAULT_HOST = os.environ.get("TOLVAR_DEFAULT_HOST", "forgejo.example.com")
NO_TOKEN = "no token found; set FORGEJO_TOKEN or configure tea"


def _bin():
    path = os.environ.get("TOLVAR_BIN")
    if not path:
        raise RuntimeError("TOLVAR_BIN is not set: these tests run the built tolvar; ctest sets "
                           "it, or run them with TOLVAR_BIN=<build dir>/src/tolvar")
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise RuntimeError("TOLVAR_BIN=%s is not an executable file" % path)
    return os.path.abspath(path)


BIN = _bin()


# -- texts -----------------------------------------------------------------------------

def golden(name):
    """A golden text of tests/data/help for the build's default host, as bytes."""
    text = (HELP_DIR / name).read_bytes()
    return text.replace(b"@DEFAULT_HOST@", DEFAULT_HOST.encode())


def usage_of(help_text):
    """The usage part of a command's help, from "Usage:" to the end."""
    marker = b"Usage:" if isinstance(help_text, bytes) else "Usage:"
    return help_text[help_text.index(marker):]


LOGS_USAGE = usage_of(golden("logs.txt"))


def error_path(message, usage=None):
    """What standard error holds when a command fails with message: the message, the
    command's usage (that of logs unless given), an empty line, the message again.
    str or bytes, as message is."""
    if usage is None:
        usage = LOGS_USAGE
    if isinstance(message, str):
        usage = usage.decode("utf-8") if isinstance(usage, bytes) else usage
        return "Error: " + message + "\n" + usage + "\n" + message + "\n"
    return b"Error: " + message + b"\n" + usage + b"\n" + message + b"\n"


# -- environment and tools ---------------------------------------------------------------

def clean_env(home, **extra):
    """An environment with only what the tool may read: PATH, HOME and a UTF-8 locale;
    no proxies, tokens or certificate settings unless extra sets them (None leaves a
    name out)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "LC_ALL": "C.UTF-8"}
    env.update({k: str(v) for k, v in extra.items() if v is not None})
    return env


def zstd(data, timeout=120):
    """data compressed by the real zstd."""
    return subprocess.run(["zstd", "-q", "-c", "-"], input=data, stdout=subprocess.PIPE,
                          check=True, timeout=timeout).stdout


# -- the session -----------------------------------------------------------------------

STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# How long the children get to end on SIGTERM before SIGKILL.
_GRACE_SECONDS = 3.0


# Where the short folder is made: /tmp, unless a run above this one gave a folder of its own.
SHORT_BASE_VARIABLE = "TOLVAR_E2E_SHORT_DIR"


class _Session:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tolvar-e2e-")
        try:
            self.short = tempfile.mkdtemp(prefix="tv-",
                                          dir=os.environ.get(SHORT_BASE_VARIABLE) or "/tmp")
        except OSError:
            self.short = self.dir
        tempfile.tempdir = self.dir
        os.environ["TMPDIR"] = self.dir
        self.children = []
        # Reentrant: the signal handler runs in the main thread, maybe inside adopt().
        self.lock = threading.RLock()
        self.closed = False

    def adopt(self, popen):
        with self.lock:
            # One still in its __init__ has no returncode yet.
            self.children = [p for p in self.children if getattr(p, "returncode", None) is None]
            self.children.append(popen)

    def running(self):
        with self.lock:
            return [p for p in self.children
                    if getattr(p, "pid", None) and p.returncode is None]

    def close(self):
        """Ends what is left; safe to call twice (the signal, then atexit)."""
        with self.lock:
            if self.closed:
                return
            self.closed = True
        _end(self.running())
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.short, ignore_errors=True)


def _leads_group(pid):
    try:
        return os.getpgid(pid) == pid
    except OSError:
        return False


def _signal(pid, leader, sig):
    try:
        if leader:
            os.killpg(pid, sig)
        else:
            os.kill(pid, sig)
    except OSError:
        pass


def _end(children):
    """SIGTERM to each child (to its group if it leads one), SIGKILL to what is left
    after the grace time; each child reaped."""
    leaders = {p.pid: _leads_group(p.pid) for p in children}
    for p in children:
        _signal(p.pid, leaders[p.pid], signal.SIGTERM)
    deadline = time.monotonic() + _GRACE_SECONDS
    left = list(children)
    while left and time.monotonic() < deadline:
        left = [p for p in left if not _reaped(p)]
        if left:
            time.sleep(0.02)
    for p in children:
        # A group can outlive its leader (the tool's own child, a shell's job); a pid
        # reaped above may belong to someone else by now.
        if leaders[p.pid] or p in left:
            _signal(p.pid, leaders[p.pid], signal.SIGKILL)
    for p in left:
        try:
            os.waitpid(p.pid, 0)
        except OSError:
            pass
        p.returncode = -signal.SIGKILL


def _reaped(p):
    try:
        pid, status = os.waitpid(p.pid, os.WNOHANG)
    except ChildProcessError:
        return True
    if pid == 0:
        return False
    p.returncode = os.waitstatus_to_exitcode(status)
    return True


_session = _Session()
_stopping = []


def short_dir(prefix):
    """A new private folder with a short path, outside TMPDIR, removed with the run."""
    return tempfile.mkdtemp(prefix=prefix, dir=_session.short)


class _SessionPopen(subprocess.Popen):
    """Popen whose child the session knows (subprocess.run goes through it too)."""

    def __init__(self, *args, **kwargs):
        _session.adopt(self)  # before the fork: an interrupt right after it still finds it
        super().__init__(*args, **kwargs)


def _interrupted(number, frame):
    if _stopping:  # a second signal, come before the first one's handler ignored it
        return
    _stopping.append(number)
    for sig in STOP_SIGNALS:
        signal.signal(sig, signal.SIG_IGN)
    _session.close()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:  # noqa: BLE001
            pass
    # Ended by the signal itself, as the shell that started the run expects.
    signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [number])
    os.kill(os.getpid(), number)
    os._exit(128 + number)


subprocess.Popen = _SessionPopen
atexit.register(_session.close)
for _sig in STOP_SIGNALS:
    # A signal ignored on entry (nohup) stays ignored.
    if signal.getsignal(_sig) is not signal.SIG_IGN:
        signal.signal(_sig, _interrupted)
