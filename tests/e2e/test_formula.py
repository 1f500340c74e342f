"""The Homebrew formula's downloads, done as Homebrew does them, from a copy of this
repository that stands for the server (a file:// URL in place of the host): the tap is a
clone of the default branch; --HEAD clones the formula's branch and the stable install its
tag (`git clone --branch REF`). The stable tag is v<VERSION>, with VERSION read from the
tap's clone, as the formula reads it. Until a release is tagged, the stable download must
fail and the README must not offer it as a command that works; once releases are tagged,
VERSION's tag must be among them.
"""
import re
import shutil
import subprocess
import unittest
from pathlib import Path

from support import e2e

SOURCE = Path(__file__).resolve().parent.parent.parent
FORMULA = SOURCE / "Formula" / "tolvar.rb"
README = SOURCE / "README.md"
# The stable source as the formula names it: the tag made from the tap's VERSION file.
STABLE = re.compile(r'^\s*url "([^"]+)",\s*\n\s*tag: "v#\{File\.read\(File\.expand_path\('
                    r'"\.\./VERSION", __dir__\)\)\.strip\}"', re.M)
HEAD = re.compile(r'^\s*head "([^"]+)", branch: "([^"]+)"', re.M)
NOT_YET = "No release is tagged yet"


def git(*args, cwd=None, check=True):
    done = subprocess.run(["git", *args], cwd=cwd, capture_output=True, text=True, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError("git %s failed (%d):\n%s%s" % (
            " ".join(args), done.returncode, done.stdout, done.stderr))
    return done


def brew_clone(url, ref, into):
    """Homebrew's GitDownloadStrategy for a branch or a tag."""
    return git("clone", "--branch", ref, "-c", "advice.detachedHead=false", url, str(into),
               check=False)


def readme_commands():
    """The lines of the README's shell blocks, comments cut off."""
    blocks = re.findall(r"^```sh\n(.*?)^```", README.read_text(), re.M | re.S)
    return [line.split("#", 1)[0].strip() for block in blocks for line in block.splitlines()]


class FormulaDownloadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        inside = git("rev-parse", "--is-inside-work-tree", cwd=SOURCE, check=False)
        if inside.returncode != 0 or inside.stdout.strip() != "true":
            raise unittest.SkipTest("not a git checkout: the downloads need its history")
        if git("rev-parse", "--is-shallow-repository", cwd=SOURCE).stdout.strip() == "true":
            raise unittest.SkipTest("a shallow clone cannot be copied to a stand-in server")
        text = FORMULA.read_text()
        stable, head = STABLE.search(text), HEAD.search(text)
        assert stable and head, "the formula's url/tag or head stanza has a shape this test " \
                                "does not know: teach it, so that it downloads what Homebrew would"
        cls.stable_url, (cls.head_url, cls.head_branch) = stable.group(1), head.groups()

        cls.tmp = Path(e2e.short_dir("brew-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        # The server's copy: this checkout's commit as main, with every tag.
        cls.server = cls.tmp / "server"
        cls.repo = cls.local(cls.head_url)
        git("init", "-q", "--bare", "--initial-branch=main", str(cls.repo))
        git("push", "-q", str(cls.repo), "HEAD:refs/heads/main", "--tags", cwd=SOURCE)
        cls.commit = git("rev-parse", "HEAD", cwd=SOURCE).stdout.strip()
        cls.tap = cls.tmp / "tap"
        git("clone", "-q", "file://" + str(cls.repo), str(cls.tap))

    @classmethod
    def local(cls, url):
        scheme, rest = url.split("://", 1)
        assert scheme == "https", url
        return cls.server / rest

    def file_url(self, url):
        return "file://" + str(self.local(url))

    def test_both_sources_are_one_repository(self):
        self.assertEqual(self.stable_url, self.head_url)

    def test_head_download_is_main_as_it_is(self):
        clone = self.tmp / "head"
        done = brew_clone(self.file_url(self.head_url), self.head_branch, clone)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(git("rev-parse", "HEAD", cwd=clone).stdout.strip(), self.commit)
        self.assertTrue((clone / "CMakeLists.txt").is_file())
        self.assertTrue((self.tap / "Formula" / "tolvar.rb").is_file())
        self.assertIn("brew install --HEAD mirq/tolvar/tolvar", readme_commands())

    def test_stable_download_is_the_tag_of_version_once_releases_are_tagged(self):
        version = (self.tap / "VERSION").read_text().strip()
        tag = "v" + version
        releases = git("tag", "--list", "v*", cwd=self.tap).stdout.split()
        clone = self.tmp / "stable"
        done = brew_clone(self.file_url(self.stable_url), tag, clone)
        offered = [c for c in readme_commands()
                   if c.startswith("brew install") and "mirq/tolvar/tolvar" in c]
        if not releases:
            self.assertNotEqual(done.returncode, 0, "%s exists: the README can say so" % tag)
            self.assertIn("Remote branch %s not found" % tag, done.stderr)
            # So every brew install that the README gives works today.
            self.assertEqual([c for c in offered if "--HEAD" not in c], [])
            self.assertTrue(NOT_YET in README.read_text(), "the README says nothing of it")
            return
        self.assertEqual(done.returncode, 0,
                         "VERSION says %s, but of the releases only %s are tagged: tag the "
                         "release commit %s\n%s" % (version, releases, tag, done.stderr))
        self.assertEqual((clone / "VERSION").read_text().strip(), version)
        self.assertFalse(NOT_YET in README.read_text(),
                         "%s is tagged: the README's Install can lead with the stable "
                         "install now and drop %r" % (tag, NOT_YET))


if __name__ == "__main__":
    unittest.main()
