#include "tea_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fake_env.h"

namespace tolvar {
namespace {

namespace fs = std::filesystem;

// A throw-away home directory with tea's configuration places (XDG_CONFIG_HOME
// pointing into it as well).
class TeaHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tea-home-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl itself, so tmpl holds the real path only after the call. If
    // creation fails, the assertion leaves SetUp before home_ is set.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
  }
  // Recursive, because tests leave more than plain files here, such as a directory or a FIFO at
  // the place of config.yml.
  void TearDown() override { fs::remove_all(home_); }

  // Tried before second(); both depend on HOME alone.
  fs::path first() const { return home_ / ".config" / "tea" / "config.yml"; }
  fs::path second() const {
    return home_ / "Library" / "Application Support" / "tea" / "config.yml";
  }
  // Kept apart from .config, so that the XDG file and first() can hold different texts in the same
  // case.
  fs::path xdgHome() const { return home_ / "xdg"; }
  fs::path xdg() const { return xdgHome() / "tea" / "config.yml"; }
  // The file name differs here as well: tea.yml, not config.yml.
  fs::path legacy() const { return home_ / ".tea" / "tea.yml"; }

  // Binary mode keeps the bytes as given, which the tests with invalid UTF-8 rely on. The stream
  // is a temporary, so the file is flushed and closed before the next lookup reads it.
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // nullopt leaves the file absent, while an empty string creates an empty file; the two are
  // separate cases. Files under xdg and .tea are not touched.
  void writeBoth(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    fs::remove_all(home_ / ".config");
    fs::remove_all(home_ / "Library");
    if (a)
      write(first(), *a);
    if (b)
      write(second(), *b);
  }
  // Leaves XDG_CONFIG_HOME unset, so files written to xdg() play no part in tests that use this.
  std::string lookup(std::string_view host) const { return lookupIn(home_.string(), "", host); }
  // The lookup with HOME and XDG_CONFIG_HOME (each unset when empty), on the real
  // file system.
  static std::string lookupIn(const std::string& home, const std::string& xdgConfigHome,
                              std::string_view host) {
    testing::FakeEnvironment environment;
    if (!home.empty())
      environment.vars["HOME"] = home;
    if (!xdgConfigHome.empty())
      environment.vars["XDG_CONFIG_HOME"] = xdgConfigHome;
    // The reader is a temporary that lives until the lookup has returned.
    return tokenFromTeaConfig(environment, *newDiskFileReader(), host);
  }
  // Every place written afresh: XDG_CONFIG_HOME's, the two under HOME, the legacy one.
  void writeAll(const std::optional<std::string> (&texts)[4]) {
    // Whole directories go, so a text from the previous case cannot answer for a place that is
    // nullopt in this one.
    for (const char* dir : {"xdg", ".config", "Library", ".tea"})
      fs::remove_all(home_ / dir);
    // The order must match the columns of the caller's array: texts[0] goes to xdg(), texts[3] to
    // legacy().
    const fs::path files[] = {xdg(), first(), second(), legacy()};
    for (int i = 0; i < 4; ++i) {
      if (texts[i])
        write(files[i], *texts[i]);
    }
  }

  fs::path home_;
};

// url and token go in unescaped, so the caller supplies any YAML quoting: a token of "''" gives an
// empty string, while "~" gives a null. The result ends in a newline, so several logins can be
// joined with +.
std::string login(const std::string& url, const std::string& token) {
  return "  - name: l\n    url: " + url + "\n    token: " + token + "\n";
}

// logins must be empty or end in a newline, or the preferences key would run on from its last
// line.
std::string config(const std::string& logins) {
  return "logins:\n" + logins + "preferences:\n  editor: false\n";
}

// The token text names its origin, so a result of "from-file" shows which of several files
// answered.
const std::string kMatch = config(login("https://forge.test", "from-file"));

TEST_F(TeaHome, SearchesTheTwoFilesInOrder) {
  struct Case {
    std::string name;
    std::optional<std::string> first, second;  // the two files under HOME; nullopt: none
    std::string token;
  };
  const Case cases[] = {
      {.name = "no files"},
      {.name = "first file", .first = kMatch, .token = "from-file"},
      {.name = "only the second file",
       .second = config(login("https://forge.test", "second")),
       .token = "second"},
      {.name = "first wins",
       .first = config(login("https://forge.test", "first")),
       .second = config(login("https://forge.test", "second")),
       .token = "first"},
      {.name = "an empty token still ends the search",
       .first = config(login("https://forge.test", "''")),
       .second = config(login("https://forge.test", "second")),
       .token = ""},
      {.name = "malformed first file",
       .first = "logins: [\n  - url: x\n",
       .second = kMatch,
       .token = "from-file"},
      {.name = "no match in the first file",
       .first = config(login("https://other.test", "other")),
       .second = kMatch,
       .token = "from-file"},
      {.name = "empty first file", .first = "", .second = kMatch, .token = "from-file"},
      {.name = "comments only",
       .first = "# nothing here\n",
       .second = kMatch,
       .token = "from-file"},
      {.name = "no logins key",
       .first = "preferences: {}\n",
       .second = kMatch,
       .token = "from-file"},
      {.name = "null logins", .first = "logins:\n", .second = kMatch, .token = "from-file"},
      {.name = "no match anywhere",
       .first = config(login("https://a.test", "a")),
       .second = config(login("https://b.test", "b")),
       .token = ""},
  };
  for (const Case& c : cases) {
    writeBoth(c.first, c.second);
    EXPECT_EQ(lookup("forge.test"), c.token) << c.name;
  }
}

TEST_F(TeaHome, XdgFileComesFirstAndTheLegacyFileLast) {
  struct Case {
    std::string name;
    std::optional<std::string> xdg, first, second, legacy;  // the four files; nullopt: none
    std::string xdgValue;  // XDG_CONFIG_HOME, unset when empty; "@" is the fixture's directory
    std::string token;
  };
  const auto tok = [](const std::string& t) { return config(login("https://forge.test", t)); };
  const std::string other = config(login("https://other.test", "other"));
  const Case cases[] = {
      {.name = "only the XDG file", .xdg = tok("xdg"), .xdgValue = "@", .token = "xdg"},
      {.name = "XDG before the others",
       .xdg = tok("xdg"),
       .first = tok("a"),
       .second = tok("b"),
       .legacy = tok("old"),
       .xdgValue = "@",
       .token = "xdg"},
      {.name = "XDG without a match",
       .xdg = other,
       .first = tok("a"),
       .xdgValue = "@",
       .token = "a"},
      {.name = "an empty XDG token ends the search",
       .xdg = tok("''"),
       .first = tok("a"),
       .xdgValue = "@",
       .token = ""},
      {.name = "malformed XDG file",
       .xdg = "logins: [\n",
       .second = tok("b"),
       .xdgValue = "@",
       .token = "b"},
      {.name = "XDG unset", .xdg = tok("xdg"), .second = tok("b"), .token = "b"},
      {.name = "relative XDG is not used", .xdg = tok("xdg"), .xdgValue = "xdg", .token = ""},
      {.name = "only the legacy file", .legacy = tok("old"), .xdgValue = "@", .token = "old"},
      {.name = "legacy after the other three",
       .xdg = other,
       .first = other,
       .second = other,
       .legacy = tok("old"),
       .xdgValue = "@",
       .token = "old"},
      {.name = "legacy without XDG", .legacy = tok("old"), .token = "old"},
      {.name = "the newer files win", .second = tok("b"), .legacy = tok("old"), .token = "b"},
  };
  for (const Case& c : cases) {
    writeAll({c.xdg, c.first, c.second, c.legacy});
    const std::string xdgValue = c.xdgValue == "@" ? xdgHome().string() : c.xdgValue;
    // A relative XDG_CONFIG_HOME would be found from the working directory.
    const fs::path cwd = fs::current_path();
    fs::current_path(home_);
    EXPECT_EQ(lookupIn(home_.string(), xdgValue, "forge.test"), c.token) << c.name;
    fs::current_path(cwd);
  }
}

TEST_F(TeaHome, XdgFileIsReadWithoutHome) {
  write(xdg(), kMatch);
  EXPECT_EQ(lookupIn("", xdgHome().string(), "forge.test"), "from-file");
  // Redundant slashes and "." parts at the end of XDG_CONFIG_HOME do not stop the file from being
  // found.
  EXPECT_EQ(lookupIn(home_.string(), xdgHome().string() + "//./", "forge.test"), "from-file");
}

// As tea v0.9 writes its file (Go's yaml.v3): 4-space indent, every login key, and
// a token that looks like a number quoted.
TEST_F(TeaHome, ReadsFilesAsTeaWritesThem) {
  // The first login has a port in its URL and a quoted token with a leading zero; the second has
  // no token key at all.
  const std::string tea09 =
      "logins:\n"
      "    - name: forge\n"
      "      url: https://forge.test:3000\n"
      "      token: \"0123456789\"\n"
      "      default: true\n"
      "      ssh_host: forge.test\n"
      "      ssh_key: \"\"\n"
      "      insecure: false\n"
      "      ssh_certificate_principal: \"\"\n"
      "      ssh_agent: false\n"
      "      ssh_key_agent_pub: \"\"\n"
      "      version_check: true\n"
      "      user: mira\n"
      "      created: 1766000000\n"
      "    - name: oauth\n"
      "      url: https://sso.test\n"
      "      auth_method: oauth\n"
      "      token_expiry: 1766003600\n"
      "preferences:\n"
      "    editor: false\n"
      "    flag_defaults:\n"
      "        remote: \"\"\n";
  for (const fs::path& file : {xdg(), legacy()}) {
    const std::optional<std::string> none;
    // Clears all four places, so that in the second round the legacy file must answer without the
    // XDG file from the first.
    writeAll({none, none, none, none});
    write(file, tea09);
    EXPECT_EQ(lookupIn(home_.string(), xdgHome().string(), "forge.test"), "0123456789") << file;
    // A login kept in the credential store has no token: found, and empty.
    EXPECT_EQ(lookupIn(home_.string(), xdgHome().string(), "sso.test"), "") << file;
    // The port is not part of the host name compared, so asking with the port finds nothing.
    EXPECT_EQ(lookupIn(home_.string(), xdgHome().string(), "forge.test:3000"), "") << file;
  }
}

// The path exists but cannot be read as a file; that counts like an absent file and does not end
// the search.
TEST_F(TeaHome, UnreadableFirstFileMovesOn) {
  fs::create_directories(first());  // a directory where the file belongs
  write(second(), kMatch);
  EXPECT_EQ(lookup("forge.test"), "from-file");
}

// A blocking open of a FIFO for reading waits for a writer, so a reader that simply opened the
// path would hang this test rather than fail it.
TEST_F(TeaHome, FifoInPlaceOfTheFileIsSkippedWithoutWaiting) {
  fs::create_directories(first().parent_path());
  ASSERT_EQ(mkfifo(first().c_str(), 0600), 0);  // nobody ever writes to it
  write(second(), kMatch);
  EXPECT_EQ(lookup("forge.test"), "from-file");
}

TEST_F(TeaHome, MatchesTheUrlsHostNameExactly) {
  struct Case {
    std::string url;
    std::string host;
    bool match = false;
  };
  const Case cases[] = {
      {.url = "https://forge.test", .host = "forge.test", .match = true},
      {.url = "https://forge.test/", .host = "forge.test", .match = true},
      {.url = "https://forge.test:3000/sub/path?q=1#f", .host = "forge.test", .match = true},
      {.url = "https://forge.test:", .host = "forge.test", .match = true},
      {.url = "https://forge.test:3000", .host = "forge.test:3000"},
      {.url = "http://user:pw@forge.test/", .host = "forge.test", .match = true},
      {.url = "https://Forge.test", .host = "forge.test"},
      {.url = "https://forge.test", .host = "FORGE.TEST"},
      {.url = "forge.test", .host = "forge.test"},
      {.url = "forge.test:3000", .host = "forge.test"},
      {.url = "https://[::1]:3000/", .host = "::1", .match = true},
      {.url = "https://[::1]:3000/", .host = "[::1]"},
      {.url = "https://192.0.2.7:8443", .host = "192.0.2.7", .match = true},
      {.url = "ssh://git@forge.test:2222/o/r", .host = "forge.test", .match = true},
      {.url = "https://forge.test.evil", .host = "forge.test"},
      {.url = "forge.test", .host = "", .match = true},
      {.url = "https://forge.test", .host = ""},
  };
  for (const Case& c : cases) {
    writeBoth(config(login("'" + c.url + "'", "tok")), std::nullopt);
    EXPECT_EQ(lookup(c.host), c.match ? "tok" : "") << c.url << " for " << c.host;
  }
}

// A bad URL costs just its own login, not the file: the three before the last are skipped for a
// space in the host, a port that is not a number and a bare "::", and the fourth still answers.
TEST_F(TeaHome, SkipsLoginsWhoseUrlDoesNotParse) {
  writeBoth(
      config(login("'https://exa mple/'", "bad") + login("'https://forge.test:99999x'", "bad2") +
             login("'::'", "bad3") + login("https://forge.test", "good")),
      std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "good");
}

// Logins are taken in file order. "forge.test" and "other" both lack a host name, so the earlier
// one gives "bare"; the first login has a host and is passed by.
TEST_F(TeaHome, EmptyWantedHostMatchesTheFirstLoginWithoutHostName) {
  writeBoth(config(login("https://forge.test", "a") + login("forge.test", "bare") +
                   login("other", "later")),
            std::nullopt);
  EXPECT_EQ(lookup(""), "bare");
}

// The token is the scalar's text, not a typed value, so 0123 keeps its zero and 1.50 its last
// digit. Plain null forms (~, null or nothing) give an empty token, but a quoted 'null' is the
// word itself.
TEST_F(TeaHome, ScalarsAreTakenAsWritten) {
  struct Case {
    std::string token;  // as written in the file
    std::string want;
  };
  const Case cases[] = {
      {"0123", "0123"},      {"true", "true"},   {"1.50", "1.50"},
      {"0x1F", "0x1F"},      {"1e3", "1e3"},     {"'quoted'", "quoted"},
      {"\"a\\tb\"", "a\tb"}, {"'null'", "null"}, {"~", ""},
      {"null", ""},          {"", ""},           {"abc def", "abc def"},
      {"'it''s'", "it's"},   {"\"\"", ""},
  };
  for (const Case& c : cases) {
    writeBoth(config(login("https://forge.test", c.token)), std::nullopt);
    EXPECT_EQ(lookup("forge.test"), c.want) << c.token;
  }
  writeBoth("logins:\n  - url: https://forge.test\n", std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "") << "missing token";
  // The newline that the block style keeps is part of the token; nothing is trimmed.
  writeBoth("logins:\n  - url: https://forge.test\n    token: |\n      line\n", std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "line\n") << "block scalar";
}

TEST_F(TeaHome, RejectsTheWholeFileForRepeatedKeysWrongKindsAndBadYaml) {
  // Repeats count even under keys the lookup has no use for: prefs with x twice spoils a file
  // whose login is fine. Quoting does not make a key different, so token and 'token' are a repeat.
  const std::string bad[] = {
      // a repeated key, wherever it stands
      "logins:\n  - url: https://forge.test\n    token: a\n    token: b\n",
      "logins:\n  - url: https://forge.test\n    url: https://forge.test\n    token: a\n",
      "logins:\n  - url: https://forge.test\n    token: a\nlogins: []\n",
      "logins:\n  - url: https://forge.test\n    token: a\n    'token': b\n",
      "logins:\n  - url: https://forge.test\n    token: a\nprefs: {x: 1, x: 2}\n",
      // a value of the wrong kind
      "logins: {url: https://forge.test, token: a}\n",
      "logins: https://forge.test\n",
      "logins:\n  - https://forge.test\n",
      "logins:\n  - [https://forge.test]\n",
      "logins:\n  - url: [https://forge.test]\n    token: a\n",
      "logins:\n  - url: https://forge.test\n    token: {value: a}\n",
      "logins:\n  - url: https://forge.test\n    token: [a]\n",
      "- logins\n",
      "just text\n",
      // malformed
      "logins:\n  - url: https://forge.test\n    token: a\n  bad indent: [\n",
      "logins: [{url: https://forge.test, token: a}\n",
      "logins:\n  - url: https://forge.test\n    token: \"unterminated\n",
      "logins:\n\t- url: https://forge.test\n",
  };
  for (const std::string& text : bad) {
    writeBoth(text, std::nullopt);
    EXPECT_EQ(lookup("forge.test"), "") << text;
    // The empty result above could also come from a match with an empty token. With a good second
    // file, "second" proves that the bad one was passed over.
    writeBoth(text, config(login("https://forge.test", "second")));
    EXPECT_EQ(lookup("forge.test"), "second") << text;
  }
}

// The kind of a value matters for logins, its entries, url and token. Under other keys a list,
// mapping, null or number is accepted, both inside a login and beside logins.
TEST_F(TeaHome, IgnoresOtherKeysWhateverTheirKind) {
  writeBoth(
      "version: [1, 2]\nlogins:\n  - name: {a: b}\n    default: [true]\n"
      "    url: https://forge.test\n    ssh_key: ~\n    token: tok\n    user: 5\n"
      "preferences: {editor: vim, flags: [a]}\n",
      std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "tok");
  // The lone dash is a null entry; it matches nothing, and the login after it is still reached.
  writeBoth("logins:\n  -\n  - url: https://forge.test\n    token: tok\n", std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "tok") << "a null login is an empty one";
}

// A match in a later document is not found, and a syntax error there does not spoil the first one.
// Explicit start and end markers around a single document make no difference.
TEST_F(TeaHome, OnlyTheFirstDocumentCounts) {
  writeBoth(config(login("https://a.test", "a")) + "---\n" + kMatch, std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "");
  writeBoth(kMatch + "---\nlogins: [\n", std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "from-file");
  writeBoth("---\n" + kMatch + "...\n", std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "from-file");
}

TEST_F(TeaHome, AliasBombIsRejectedQuickly) {
  // a holds ten items and each later letter holds ten aliases to the one before, so b expands to
  // 100 and j to 10,000,000,000. No time is measured: a lookup that expanded them would show as a
  // test that hardly ends. The file has a matching login, so the empty result means that the whole
  // file was rejected.
  std::string text = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    const char prev = static_cast<char>(c - 1);
    // The chain starts with a std::string, so c and prev are appended as characters.
    text += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" +
            prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + "]\n";
  }
  writeBoth(text + config(login("https://forge.test", "tok")), std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "");
}

// Each of these once crashed the tool (a walk that followed the cycle until the
// stack ran out). A cycle is malformed: the file is passed over.
TEST_F(TeaHome, CyclicAliasesPassTheFileOver) {
  const std::string match = login("https://forge.test", "tok");
  // The cycles run through sequences, mappings, keys, the logins list, a login and a url. Many lie
  // under x, which the lookup does not need, and still spoil a file with a good login.
  const std::string cyclic[] = {
      "x: &a [*a]\n" + config(match),
      "x: &a {k: *a}\n" + config(match),
      "x: &a [[[*a]]]\n" + config(match),
      "x: &a {k: [{j: *a}]}\n" + config(match),
      "logins: &l [*l]\n",
      "logins: &l\n" + match + "  - *l\n",
      "logins:\n  - &m\n    url: https://forge.test\n    token: tok\n    self: *m\n",
      "logins:\n  - &m {url: https://forge.test, token: tok, self: [*m]}\n",
      "logins:\n  - url: &u [*u]\n    token: tok\n",
      "? &k [*k]\n: v\n" + config(match),
      "? &k {a: *k}\n: v\n" + config(match),
      "x: &a [*b]\ny: &b [*a]\n" + config(match),
  };
  for (const std::string& text : cyclic) {
    writeBoth(text, std::nullopt);
    EXPECT_EQ(lookup("forge.test"), "") << text;
    writeBoth(text, config(login("https://forge.test", "second")));
    EXPECT_EQ(lookup("forge.test"), "second") << text;
  }
}

// An alias may stand for a url, a token, a login or the whole logins list, also in steps: logins
// leads to all, whose item leads to l.
TEST_F(TeaHome, AliasesAreFollowedWhereTheLookupReads) {
  writeBoth("u: &u https://forge.test\nt: &t tok\nlogins:\n  - url: *u\n    token: *t\n",
            std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "tok");
  writeBoth("l: &l {url: https://forge.test, token: tok}\nall: &all [*l]\nlogins: *all\n",
            std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "tok");
  writeBoth("logins:\n  - url: *nowhere\n    token: tok\n",
            config(login("https://forge.test", "b")));
  EXPECT_EQ(lookup("forge.test"), "b") << "an alias without its anchor is malformed";
  // The library tells `&k logins` and `*k` apart; the lookup still sees one key twice.
  writeBoth("&k logins: []\n*k : [{url: https://forge.test, token: tok}]\n", std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "");
  // Here *k resolves to url, so the login has that key twice; had the later value simply won, the
  // result would be "t". The space before the colon is needed because a colon can be part of an
  // alias name.
  writeBoth("logins:\n  - &k url: https://a.test\n    *k : https://forge.test\n    token: t\n",
            std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "");
}

// The old walk gave up past 100,000 nodes and read that as a repeated key.
TEST_F(TeaHome, ManyLoginsAreReadToTheEnd) {
  // Each login is a mapping with three keys and three values, 7 nodes, so 20,000 of them make
  // 140,000 nodes before the one looked for.
  std::string logins;
  for (int i = 0; i < 20000; ++i)
    logins += login("https://host" + std::to_string(i) + ".test", "t" + std::to_string(i));
  writeBoth(config(logins + login("https://forge.test", "last")), std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "last");
  EXPECT_EQ(lookup("host19999.test"), "t19999");
  // With 200,000 keys, comparing each pair would take about 20,000,000,000 steps, so the check for
  // repeats has to scale better than that.
  std::string wide = "prefs:\n";
  for (int i = 0; i < 200000; ++i)
    wide += "  k" + std::to_string(i) + ": v\n";
  writeBoth(wide + kMatch, std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "from-file") << "a wide mapping without repeats";
  // wide ends inside the prefs mapping, so this line adds a second k7 there, after k199999.
  writeBoth(wide + "  k7: again\n" + kMatch, std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "") << "a repeat far down a wide mapping";
}

TEST_F(TeaHome, DeepNestingIsMalformedNotACrash) {
  // The first two are never closed and are malformed at any depth. The third is balanced, so its
  // empty result shows that 1000 levels are refused for depth alone.
  const std::string deep[] = {
      "x: " + std::string(100000, '[') + "\n" + kMatch,
      "x: " + std::string(50000, '{') + "\n" + kMatch,
      "x: " + std::string(1000, '[') + std::string(1000, ']') + "\n" + kMatch,
  };
  for (const std::string& text : deep) {
    writeBoth(text, std::nullopt);
    EXPECT_EQ(lookup("forge.test"), "") << text.substr(0, 20);
  }
  // The text itself nests one level per line, but each entry holds the one before: a0 is one level
  // deep, a1 two, and a1999 reaches 2000 once aliases are followed.
  std::string chain = "a0: &a0 [x]\n";
  for (int i = 1; i < 2000; ++i)
    chain += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) +
             "]\n";
  writeBoth(chain + kMatch, std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "") << "a chain of 2000 aliases nests as deep";
}

// libfyaml never returned from a directive with invalid UTF-8 in its name (found
// by fuzzing); a YAML stream must be Unicode, so such a file is passed over.
TEST_F(TeaHome, InvalidUtf8PassesTheFileOver) {
  // The bad bytes stand in directives, a comment and a token, and include a three-byte sequence
  // cut short (e2 82) and an overlong form (c0 af). A single such byte in a comment is enough to
  // lose an otherwise good file.
  const std::string bad[] = {
      "%\xd0",
      "%\xff",
      "%X\xd0\n",
      "%\xe2\x82 a\n" + kMatch,
      "%\xc0\xaf\n",
      kMatch + "# \xff\n",
      config(login("https://forge.test", "t\xe9")),
  };
  for (const std::string& text : bad) {
    writeBoth(text, config(login("https://forge.test", "second")));
    EXPECT_EQ(lookup("forge.test"), "second") << text;
  }
  // Valid two-byte and four-byte sequences come back byte for byte.
  writeBoth(config(login("https://forge.test", "t\xc3\xa9\xf0\x9f\x98\x80")), std::nullopt);
  EXPECT_EQ(lookup("forge.test"), "t\xc3\xa9\xf0\x9f\x98\x80");
}

// Inputs that broke a YAML library under fuzzing (libfyaml 0.7.12 freed memory
// twice after this parse error): malformed, and nothing worse.
TEST_F(TeaHome, FuzzFindingsAreMalformedFiles) {
  const std::string bad[] = {"? a:\t:", "? a:\t:\n" + kMatch, "%\xd0", "&a [*a, *b]\n"};
  for (const std::string& text : bad) {
    // The good second file shows that the lookup survived the parse error and carried on, not just
    // that it returned nothing.
    writeBoth(text, config(login("https://forge.test", "second")));
    EXPECT_EQ(lookup("forge.test"), "second") << text;
  }
}

// Works on text alone, without files. nullopt means that no login matched or the text was
// malformed; an empty string means that a login matched and its token is empty. The search over
// several files goes on in the first situation and stops in the second.
TEST(TeaConfigText, TellsNoMatchFromAnEmptyToken) {
  EXPECT_EQ(tokenFromTeaConfigText(kMatch, "forge.test"), "from-file");
  EXPECT_EQ(tokenFromTeaConfigText(config(login("https://forge.test", "''")), "forge.test"), "");
  EXPECT_EQ(tokenFromTeaConfigText(kMatch, "other.test"), std::nullopt);
  EXPECT_EQ(tokenFromTeaConfigText("logins: [", "forge.test"), std::nullopt);
  EXPECT_EQ(tokenFromTeaConfigText(std::string("logins:\n  - url: https://forge.test\0\n", 34),
                                   "forge.test"),
            std::nullopt);
}

TEST_F(TeaHome, JoinsHomeLexically) {
  write(first(), kMatch);
  // Makes "sub/.." a path that also exists on disk, in contrast to "missing/.." further down.
  fs::create_directories(home_ / "sub");
  const std::string h = home_.string();
  for (const std::string& home : {h + "/", h + "//", h + "/./", h + "/sub/..", h + "/sub/../"}) {
    EXPECT_EQ(lookupIn(home, "", "forge.test"), "from-file") << home;
  }
  // Cleaning is lexical: "missing/.." need not exist.
  EXPECT_EQ(lookupIn(h + "/missing/..", "", "forge.test"), "from-file");
}

// HOME comes from the environment given; without it there is nothing to read.
TEST_F(TeaHome, ReadsHomeFromTheEnvironment) {
  write(first(), kMatch);
  EXPECT_EQ(lookupIn(home_.string(), "", "forge.test"), "from-file");
  // The file is still in place under home_, so the empty result comes from the unset HOME.
  EXPECT_EQ(lookupIn("", "", "forge.test"), "");
  testing::FakeEnvironment noHome;
  testing::FakeFiles files;
  EXPECT_EQ(tokenFromTeaConfig(noHome, files, "forge.test"), "");
  // Stronger than the empty token: it shows that no read was tried, not even of a path relative to
  // the working directory.
  EXPECT_TRUE(files.reads.empty());
}

}  // namespace
}  // namespace tolvar
