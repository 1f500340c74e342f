"""Packaging and installing: the .deb and the .tar.gz that CPack makes from the build the
tests run on, and `cmake --install` under the prefixes users pick.

The .deb goes into a scratch root (dpkg --root), where `dpkg -L` lists it and the
installed binary runs; lintian finds no error in it; an install from source into that
root's /usr/local, before or after it, writes none of its files, and uninstall leaves them
whole. Installing under a user's ~/.local is checked with the real shells: a new
interactive bash, fish and zsh of that user find the completion scripts with their own
lookup and complete `tolvar ci logs --`. An install as a user follows one as root, and
uninstall removes what an install put there and the folders it made.
"""
import gzip
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

from support import e2e
from support.e2e import DEFAULT_HOST

BIN = Path(e2e.BIN).resolve()
BUILD = BIN.parent.parent  # build/<preset>/src/tolvar
SOURCE = Path(__file__).resolve().parent.parent.parent
HELP_DIR = Path(__file__).resolve().parent.parent / "data" / "help"

# The man pages the build writes, as their generator lists them; each must reach every package.
MAN_DIR = BUILD / "src" / "man"
MAN_PAGES = (BUILD / "src" / "man_pages.txt").read_text().splitlines()

# Where `cmake --install --prefix P` puts the scripts that each shell reads by default, on a
# target system (the root under DESTDIR) with or without Debian's fish.
FISH_VENDOR_DIR = "usr/share/fish/vendor_completions.d"
PREFIX_CASES = [
    ("/usr", False, {"bash": "/usr/share/bash-completion/completions/tolvar",
                     "zsh": "/usr/share/zsh/vendor-completions/_tolvar",
                     "fish": "/usr/share/fish/vendor_completions.d/tolvar.fish"}),
    # Nothing leaves the prefix, though Debian's fish reads no /usr/local directory unless
    # XDG_DATA_DIRS names it: /usr/share/fish is the .deb's.
    ("/usr/local", True, {"bash": "/usr/local/share/bash-completion/completions/tolvar",
                          "zsh": "/usr/local/share/zsh/site-functions/_tolvar",
                          "fish": "/usr/local/share/fish/vendor_completions.d/tolvar.fish"}),
    ("/usr/local", False, {"bash": "/usr/local/share/bash-completion/completions/tolvar",
                           "zsh": "/usr/local/share/zsh/site-functions/_tolvar",
                           "fish": "/usr/local/share/fish/vendor_completions.d/tolvar.fish"}),
    ("/opt/tolvar", True, {"bash": "/opt/tolvar/share/bash-completion/completions/tolvar",
                           "zsh": "/opt/tolvar/share/zsh/site-functions/_tolvar",
                           "fish": "/opt/tolvar/share/fish/vendor_completions.d/tolvar.fish"}),
]

# The .deb installs under /usr, with gzipped man pages and the files Debian's policy asks
# for; the tarball holds one folder laid out as a prefix.
DEB_COMPLETIONS = PREFIX_CASES[0][2]
DEB_DOC = "/usr/share/doc/tolvar/"
DEB_FILES = ["/usr/bin/tolvar"] + list(DEB_COMPLETIONS.values()) + \
    ["/usr/share/man/man1/" + m + ".gz" for m in MAN_PAGES] + \
    [DEB_DOC + "copyright", DEB_DOC + "changelog.gz"]

# dpkg runs ldconfig and start-stop-daemon from /usr/sbin and /sbin, which a root PATH
# (CI's, sudo's secure_path aside) may lack.
DPKG_ENV = dict(os.environ, PATH=os.pathsep.join(
    [os.environ.get("PATH", "/usr/bin:/bin"), "/usr/sbin", "/sbin"]))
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


def folders_under(root):
    return sorted("/" + str(p.relative_to(root)) for p in root.rglob("*") if p.is_dir())


def copy_for_install(clone):
    """What `cmake --install` of this build reads, copied into clone (source/ and
    build/, as in a checkout), its install scripts pointing into the copy; the copy's
    build folder."""
    build, source = clone / "build", clone / "source"
    wanted = [p for p in BUILD.rglob("cmake_install.cmake") if "_CPack_Packages" not in p.parts]
    wanted += [BIN, BUILD / "uninstall.cmake", MAN_DIR.parent / "man_pages.txt"]
    wanted += list(MAN_DIR.iterdir()) + list((BIN.parent / "completions").iterdir())
    copies = [(p, build / p.relative_to(BUILD)) for p in wanted]
    copies += [(p, source / p.relative_to(SOURCE)) for p in (SOURCE / "packaging").iterdir()]
    for old, new in copies:
        new.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(old, new)
        if new.suffix == ".cmake":
            # The build folder lies inside the source folder: its path first.
            text = new.read_text().replace(str(BUILD), str(build))
            text = text.replace(str(SOURCE), str(source))
            new.write_text(text)
    for script in build.rglob("*.cmake"):
        for line in script.read_text().splitlines():
            assert str(BUILD) not in line and str(SOURCE) + "/" not in line, (script, line)
    return build


class PackageTest(unittest.TestCase):
    """Builds both packages once, into a scratch directory (the .deb where dpkg is)."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="tolvar-package-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        cls.has_dpkg = shutil.which("dpkg", path=DPKG_ENV["PATH"]) is not None
        run(["cpack", "--config", BUILD / "CPackConfig.cmake",
             "-G", "DEB;TGZ" if cls.has_dpkg else "TGZ", "-B", cls.tmp / "out"],
            cwd=cls.tmp, timeout=300, env=DPKG_ENV)
        cls.debs = list((cls.tmp / "out").glob("tolvar_*.deb"))
        cls.tarballs = list((cls.tmp / "out").glob("tolvar-*.tar.gz"))

    def setUp(self):
        if not self.has_dpkg and self._testMethodName.startswith("test_deb"):
            self.skipTest("no dpkg on this system: the .deb is made and checked on Debian "
                          "and Ubuntu only")

    def test_deb_depends_on_the_libraries_the_binary_loads(self):
        self.assertEqual(len(self.debs), 1, self.debs)
        depends = run(["dpkg-deb", "-f", self.debs[0], "Depends"]).decode()
        names = {d.strip().split(" ")[0] for d in depends.split(",")}
        # Every library the binary links comes from dpkg-shlibdeps; libcurl4, which it
        # opens on first use, is named as well.
        self.assertIn("libcurl4", names, depends)
        for soname, packages in linked_packages(BIN).items():
            self.assertTrue(packages & names, "%s (from %s): %s" % (soname, packages, depends))

    def scratch_root(self, name):
        """A root with an empty dpkg database; the dpkg command line for it."""
        root = self.tmp / name
        admin = root / "var/lib/dpkg"
        (admin / "updates").mkdir(parents=True)
        (admin / "info").mkdir()
        (admin / "status").touch()
        return root, ["dpkg", "--root=%s" % root, "--admindir=%s" % admin]

    def install_deb(self, dpkg):
        # The scratch root has none of the dependencies; this host has them.
        run(dpkg + ["--force-depends", "--force-not-root", "--install", self.debs[0]],
            env=DPKG_ENV)

    def test_deb_installs_into_a_root_and_runs(self):
        self.assertEqual(len(self.debs), 1, self.debs)
        root, dpkg = self.scratch_root("root")
        self.install_deb(dpkg)

        listed = run(dpkg + ["-L", "tolvar"], env=DPKG_ENV).decode().split("\n")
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
            packed = (root / "usr/share/man/man1" / (page + ".gz")).read_bytes()
            self.assertEqual(gzip.decompress(packed), (MAN_DIR / page).read_bytes(), page)
            self.assertEqual(packed[4:8], b"\0\0\0\0", page + ": a time stamp in the gzip header")
        changelog = gzip.decompress((root / DEB_DOC.lstrip("/") / "changelog.gz").read_bytes())
        version = run(["dpkg-deb", "-f", self.debs[0], "Version"]).decode().strip()
        self.assertTrue(changelog.decode().startswith("tolvar (%s) " % version), changelog)
        self.assertIn(b"Copyright: ", (root / DEB_DOC.lstrip("/") / "copyright").read_bytes())

    def test_deb_and_a_source_install_share_no_file_in_either_order(self):
        # The source install goes to the root's /usr/local, as `sudo cmake --install` does
        # on that system; uninstall then removes it and leaves the package whole.
        self.assertEqual(len(self.debs), 1, self.debs)
        for deb_first in (True, False):
            with self.subTest(deb_first=deb_first):
                root, dpkg = self.scratch_root("both-%s" % deb_first)
                local = root / "usr/local"
                if not deb_first:
                    run(["cmake", "--install", BUILD, "--prefix", local])
                self.install_deb(dpkg)
                self.assertEqual(run(dpkg + ["--verify", "tolvar"], env=DPKG_ENV), b"")
                if deb_first:
                    run(["cmake", "--install", BUILD, "--prefix", local])
                    self.assertEqual(run(dpkg + ["--verify", "tolvar"], env=DPKG_ENV), b"")
                listed = run(dpkg + ["-L", "tolvar"], env=DPKG_ENV).decode().split("\n")
                deb_files = {f for f in listed if f and (root / f.lstrip("/")).is_file()}
                ours = set("/usr/local" + f for f in files_under(local))
                self.assertEqual(deb_files & ours, set())
                self.assertIn("/usr/local/share/fish/vendor_completions.d/tolvar.fish", ours)

                run(["cmake", "-D", "PREFIX=%s" % local, "-P", BUILD / "uninstall.cmake"])
                self.assertFalse(local.exists(), files_under(local) if local.exists() else "")
                self.assertEqual(run(dpkg + ["--verify", "tolvar"], env=DPKG_ENV), b"")
                self.assertEqual(run([root / "usr/bin/tolvar", "--help"]).split(b"\n")[0],
                                 b"MIRQ tolvar monorepo toolkit")

    def test_deb_has_no_lintian_error(self):
        self.assertEqual(len(self.debs), 1, self.debs)
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed (apt-get install lintian)")
        done = subprocess.run(["lintian", "--no-tag-display-limit", self.debs[0]],
                              capture_output=True, text=True, timeout=300, env=DPKG_ENV)
        tags = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:")]
        # Warnings are listed, not failed on; an error or a lintian that did not run fails.
        for line in tags:
            if line.startswith("W:"):
                print("lintian:", line, file=sys.stderr)
        self.assertEqual([t for t in tags if t.startswith("E:")], [], done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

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

    def install(self, prefix, destdir=None, build=BUILD, user=None, cwd=None):
        env = dict(os.environ)
        if destdir:
            env["DESTDIR"] = str(destdir)
        as_user = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] \
            if user is not None else []
        run(as_user + ["cmake", "--install", build, "--prefix", prefix], env=env, cwd=cwd)
        if not destdir and build == BUILD:
            self.addCleanup(self.uninstall, prefix)

    def uninstall(self, prefix):
        return run(["cmake", "-D", "PREFIX=%s" % prefix, "-P", BUILD / "uninstall.cmake"])

    def test_each_prefix_puts_the_scripts_where_its_shells_look(self):
        for prefix, fish, wanted in PREFIX_CASES:
            with self.subTest(prefix=prefix, fish=fish):
                dest = self.tmp / ("%s-%s" % (prefix.strip("/").replace("/", "_"), fish))
                # The target system under DESTDIR decides, not this machine's fish.
                if fish:
                    (dest / FISH_VENDOR_DIR).mkdir(parents=True)
                self.install(prefix, destdir=dest)
                for shell, path in wanted.items():
                    self.assertEqual((dest / path.lstrip("/")).read_bytes(), script_of(shell),
                                     shell)
                expected = sorted([prefix + "/bin/tolvar"] + list(wanted.values()) +
                                  [prefix + "/share/man/man1/" + m for m in MAN_PAGES])
                self.assertEqual(files_under(dest), expected)

    def test_uninstall_removes_what_the_install_put_there(self):
        prefix = self.tmp / "prefix"
        (prefix / "share/man/man1").mkdir(parents=True)
        (prefix / "share/man/man1/other.1").write_text("another package's page\n")
        (prefix / "share/zsh/site-functions").mkdir(parents=True)  # there before, empty
        (prefix / "share/fish").mkdir()
        before = folders_under(prefix)
        run(["cmake", "--install", BUILD, "--prefix", prefix])
        # Into what a user of fish keeps there after the install; a second install finds
        # the folders the first one made.
        (prefix / "share/fish/vendor_completions.d/other.fish").write_text("# not ours\n")
        run(["cmake", "--install", BUILD, "--prefix", prefix])
        self.assertIn("/bin/tolvar", files_under(prefix))
        out = self.uninstall(prefix).decode()
        self.assertIn("Removing %s/bin/tolvar" % prefix, out)
        self.assertEqual(files_under(prefix), ["/share/fish/vendor_completions.d/other.fish",
                                               "/share/man/man1/other.1"])
        # The folders it made go where nothing else is left in them.
        self.assertEqual(folders_under(prefix),
                         sorted(before + ["/share/fish/vendor_completions.d"]))
        # A second uninstall, or one of a prefix never installed to, says so.
        done = subprocess.run(["cmake", "-D", "PREFIX=%s" % prefix, "-P",
                               BUILD / "uninstall.cmake"], capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("no record of an install under %s" % prefix, " ".join(done.stderr.split()))

    def test_a_user_installs_after_a_sudo_install(self):
        # The clone and its build folder are the user's; `sudo cmake --install` leaves
        # root's files in it. The user reads nothing of this run but that copy, which
        # lies outside TMPDIR, since the folders above TMPDIR may be closed to others.
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to stand for sudo and a user")
        user = 65534  # nobody
        mine = Path(e2e.short_dir("user-"))
        mine.parent.chmod(0o711)  # the run's short folder: passed through, not read
        build = copy_for_install(mine / "clone")
        home = mine / "home"
        home.mkdir()
        for path in [mine] + list(mine.rglob("*")):
            os.chown(path, user, user, follow_symlinks=False)

        self.install(self.tmp / "system", build=build)
        self.assertEqual((build / "install_manifest.txt").stat().st_uid, 0)
        self.install(home / ".local", build=build, user=user, cwd=home)
        self.assertEqual((build / "install_manifest.txt").stat().st_uid, user)
        self.assertTrue((home / ".local/bin/tolvar").is_file())
        self.assertEqual(files_under(home / ".local"), files_under(self.tmp / "system"))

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
