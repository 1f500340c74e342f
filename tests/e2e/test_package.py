"""Packaging and installing: the .deb and the .tar.gz that CPack makes from the build the
tests run on, and `cmake --install` under the prefixes users pick.

The .deb goes into a scratch root (dpkg --root), where `dpkg -L` lists it and the
installed binary runs. Installing under a user's ~/.local is checked with the real
shells: a new interactive bash, fish and zsh of that user find the completion scripts
with their own lookup and complete `tolvar ci logs --`.
"""
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

BIN = Path(os.environ["TOLVAR_BIN"]).resolve()
BUILD = BIN.parent.parent  # build/<preset>/src/tolvar
HELP_DIR = Path(__file__).resolve().parent.parent / "data" / "help"
DEFAULT_HOST = os.environ.get("TOLVAR_DEFAULT_HOST", "forgejo.example.com")

# The man pages the build writes, as their generator lists them; each must reach every package.
MAN_DIR = BUILD / "src" / "man"
MAN_PAGES = (BUILD / "src" / "man_pages.txt").read_text().splitlines()

# Where `cmake --install --prefix P` puts the scripts that each shell reads by default.
PREFIX_CASES = [
    ("/usr", {"bash": "/usr/share/bash-completion/completions/tolvar",
              "zsh": "/usr/share/zsh/vendor-completions/_tolvar",
              "fish": "/usr/share/fish/vendor_completions.d/tolvar.fish"}),
    ("/usr/local", {"bash": "/usr/local/share/bash-completion/completions/tolvar",
                    "zsh": "/usr/local/share/zsh/site-functions/_tolvar",
                    # Debian's fish reads no /usr/local directory unless XDG_DATA_DIRS names it
                    "fish": "/usr/share/fish/vendor_completions.d/tolvar.fish"}),
    ("/opt/tolvar", {"bash": "/opt/tolvar/share/bash-completion/completions/tolvar",
                     "zsh": "/opt/tolvar/share/zsh/site-functions/_tolvar",
                     "fish": "/opt/tolvar/share/fish/vendor_completions.d/tolvar.fish"}),
]

# The .deb installs under /usr; the tarball holds one folder laid out as a prefix.
DEB_COMPLETIONS = dict(PREFIX_CASES)["/usr"]
DEB_FILES = ["/usr/bin/tolvar"] + list(DEB_COMPLETIONS.values()) + \
    ["/usr/share/man/man1/" + m for m in MAN_PAGES]
TGZ_FILES = ["bin/tolvar",
             "share/bash-completion/completions/tolvar",
             "share/zsh/site-functions/_tolvar",
             "share/fish/vendor_completions.d/tolvar.fish"] + \
    ["share/man/man1/" + m for m in MAN_PAGES]

def linked_packages(binary):
    """For each shared library that binary names as needed, the Debian packages that
    ship a file of that name (one of them is the one the binary gets)."""
    dynamic = run(["readelf", "-d", str(binary)]).decode()
    owners = {}
    for line in dynamic.splitlines():
        if "(NEEDED)" not in line:
            continue
        soname = line.split("[", 1)[1].split("]", 1)[0]
        found = subprocess.run(["dpkg", "-S", "*/" + soname], capture_output=True, text=True)
        owners[soname] = {entry.split(":", 1)[0] for entry in found.stdout.splitlines()}
    return owners


LOGS_FLAGS = ["--branch", "--container", "--deployment", "--help", "--host", "--log-prefix",
              "--logs", "--namespace", "--pr", "--repo", "--run", "--task"]


def run(args, **kw):
    kw.setdefault("timeout", 120)
    done = subprocess.run(args, capture_output=True, **kw)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (
            " ".join(map(str, args)), done.returncode, done.stdout.decode(errors="replace"),
            done.stderr.decode(errors="replace")))
    return done.stdout


def script_of(shell):
    return run([BIN, "completion", shell])


def files_under(root):
    return sorted("/" + str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())


class PackageTest(unittest.TestCase):
    """Builds both packages once, into a scratch directory."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="tolvar-package-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        run(["cpack", "--config", BUILD / "CPackConfig.cmake", "-G", "DEB;TGZ",
             "-B", cls.tmp / "out"], cwd=cls.tmp, timeout=300)
        cls.debs = list((cls.tmp / "out").glob("tolvar_*.deb"))
        cls.tarballs = list((cls.tmp / "out").glob("tolvar-*.tar.gz"))

    def test_deb_depends_on_the_libraries_the_binary_loads(self):
        self.assertEqual(len(self.debs), 1, self.debs)
        depends = run(["dpkg-deb", "-f", self.debs[0], "Depends"]).decode()
        names = {d.strip().split(" ")[0] for d in depends.split(",")}
        # Every library the binary links comes from dpkg-shlibdeps; libcurl4, which it
        # opens on first use, is named as well.
        self.assertIn("libcurl4", names, depends)
        for soname, packages in linked_packages(BIN).items():
            self.assertTrue(packages & names, "%s (from %s): %s" % (soname, packages, depends))

    def test_deb_installs_into_a_root_and_runs(self):
        self.assertEqual(len(self.debs), 1, self.debs)
        root = self.tmp / "root"
        admin = root / "var/lib/dpkg"
        (admin / "updates").mkdir(parents=True)
        (admin / "info").mkdir()
        (admin / "status").touch()
        dpkg = ["dpkg", "--root=%s" % root, "--admindir=%s" % admin]
        # The scratch root has none of the dependencies; this host has them.
        run(dpkg + ["--force-depends", "--force-not-root", "--install", self.debs[0]])

        listed = run(dpkg + ["-L", "tolvar"]).decode().split("\n")
        files = [f for f in listed if f and not (root / f.lstrip("/")).is_dir()]
        self.assertEqual(sorted(files), sorted(DEB_FILES))
        self.assertEqual(files_under(root / "usr"), sorted(f[len("/usr"):] for f in DEB_FILES))

        tolvar = root / "usr/bin/tolvar"
        root_help = (HELP_DIR / "root.txt").read_bytes().replace(b"@DEFAULT_HOST@",
                                                                 DEFAULT_HOST.encode())
        self.assertEqual(run([tolvar, "--help"]), root_help)
        for shell, path in DEB_COMPLETIONS.items():
            self.assertEqual((root / path.lstrip("/")).read_bytes(), script_of(shell), shell)
        for page in MAN_PAGES:
            self.assertEqual((root / "usr/share/man/man1" / page).read_bytes(),
                             (MAN_DIR / page).read_bytes(), page)

    def test_tarball_holds_the_same_files_under_one_folder(self):
        self.assertEqual(len(self.tarballs), 1, self.tarballs)
        with tarfile.open(self.tarballs[0]) as tar:
            members = [m for m in tar.getmembers() if not m.isdir()]
            top = {m.name.split("/")[0] for m in members}
            self.assertEqual(len(top), 1, top)
            self.assertEqual(sorted(m.name.split("/", 1)[1] for m in members), sorted(TGZ_FILES))
            binary = next(m for m in members if m.name.endswith("/bin/tolvar"))
            self.assertTrue(binary.mode & 0o111, oct(binary.mode))


class InstallTest(unittest.TestCase):
    def test_the_page_list_names_the_pages_written(self):
        self.assertEqual(sorted(MAN_PAGES), sorted(p.name for p in MAN_DIR.iterdir()))
        self.assertIn("tolvar-ci-logs.1", MAN_PAGES)

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="tolvar-install-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def install(self, prefix, destdir=None):
        env = dict(os.environ)
        if destdir:
            env["DESTDIR"] = str(destdir)
        run(["cmake", "--install", BUILD, "--prefix", prefix], env=env)

    def test_each_prefix_puts_the_scripts_where_its_shells_look(self):
        if not Path("/usr/share/fish/vendor_completions.d").is_dir():
            self.fail("fish is not installed: run scripts/setup.sh --test")
        for prefix, wanted in PREFIX_CASES:
            with self.subTest(prefix=prefix):
                dest = self.tmp / prefix.strip("/").replace("/", "_")
                self.install(prefix, destdir=dest)
                for shell, path in wanted.items():
                    self.assertEqual((dest / path.lstrip("/")).read_bytes(), script_of(shell),
                                     shell)
                expected = sorted([prefix + "/bin/tolvar"] + list(wanted.values()) +
                                  [prefix + "/share/man/man1/" + m for m in MAN_PAGES])
                self.assertEqual(files_under(dest), expected)

    def test_a_new_shell_of_the_user_completes_after_a_home_install(self):
        home = self.tmp / "home"
        home.mkdir()
        local = home / ".local"
        self.install(local)
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "ZDOTDIR",
                            "BASH_COMPLETION_USER_DIR", "ENV", "BASH_ENV", "FORGEJO_TOKEN")}
        # No system-wide copy of the tool on PATH: the user's is the only one.
        env.update(HOME=str(home), LC_ALL="C.UTF-8", TERM="dumb",
                   PATH=os.pathsep.join([str(local / "bin"), "/usr/bin", "/bin"]))
        # The start-up files that Debian gives a new user (/etc/skel), and for zsh the
        # recommended compinit with the one line the README adds for ~/.local.
        shutil.copy("/etc/skel/.bashrc", home / ".bashrc")
        (home / ".zshrc").write_text("fpath=(~/.local/share/zsh/site-functions $fpath)\n"
                                     "autoload -Uz compinit && compinit\n")

        bash = r"""
_completion_loader tolvar
fn=$(complete -p tolvar | sed -n 's/.*-F \([^ ]*\).*/\1/p')
COMP_WORDS=(tolvar ci logs --); COMP_CWORD=3; COMP_LINE="tolvar ci logs --"
COMP_POINT=${#COMP_LINE}; COMP_TYPE=9; COMP_KEY=9
"$fn" tolvar -- logs
printf '%s\n' "${COMPREPLY[@]}"
"""
        out = run(["bash", "-i", "-c", bash], env=env, stdin=subprocess.DEVNULL).decode()
        # one candidate a line, its description after the blanks
        self.assertEqual(sorted(w.split()[0] for w in out.split("\n") if w.strip()), LOGS_FLAGS)

        out = run(["fish", "-c", "complete -C 'tolvar ci logs --'"], env=env).decode()
        self.assertEqual(sorted(r.split("\t")[0] for r in out.split("\n") if r), LOGS_FLAGS)

        # zsh: the completion function comes from the installed file and is the one
        # compinit bound to the command.
        out = run(["zsh", "-i", "-c", "print -r -- $_comps[tolvar] $functions_source[_tolvar]"],
                  env=env, stdin=subprocess.DEVNULL).decode().split()
        self.assertEqual(out, ["_tolvar", str(local / "share/zsh/site-functions/_tolvar")])


if __name__ == "__main__":
    unittest.main()
