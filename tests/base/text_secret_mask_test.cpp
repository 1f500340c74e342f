#include "text/secret_mask.h"

#include <gtest/gtest.h>

#include <string>

#include "text/terminal.h"

namespace tolvar::text {
namespace {

const std::string kToken = "0123abcdef4567";

TEST(SecretMask, HidesTheSecretHoweverItIsWritten) {
  struct Case {
    std::string secret;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      // Forgejo v15's answer to a token it does not know.
      {kToken, "{\"message\":\"access token does not exist [sha: 0123abcdef4567]\"}\n",
       "{\"message\":\"access token does not exist [sha: <token>]\"}\n"},
      {kToken, "0123abcdef4567", "<token>"},
      {kToken, "a0123abcdef4567b0123abcdef4567", "a<token>b<token>"},
      {kToken, "0123ABCDEF4567 0123AbCdEf4567", "<token> <token>"},
      // Nearly the secret is not the secret.
      {kToken, "0123abcdef456 123abcdef4567 0123abcdef4568",
       "0123abcdef456 123abcdef4567 0123abcdef4568"},
      {kToken, "00123abcdef45677", "0<token>7"},
      // As Go's encoder writes it, and as other encoders may.
      {"tok<en>&more", "tok\\u003cen\\u003e\\u0026more", "<token>"},
      {"tok<en>&more", "tok\\u003Cen\\u003Emore tok<en>&more", "tok\\u003Cen\\u003Emore <token>"},
      {"tok<en>&more", "tok\\u003Cen\\u003E\\u0026more", "<token>"},
      {"a\"b\\c/d/efg", "a\\\"b\\\\c\\/d/efg", "<token>"},
      {"a\"b\\c/d/efg", "\\u0061\\u0022b\\u005cc/d\\/efg", "<token>"},
      {"caf\xC3\xA9-token", "caf\\u00e9-token caf\xC3\xA9-TOKEN", "<token> <token>"},
      {"tok\xF0\x9F\x94\x91-emoji", "tok\\ud83d\\udd11-emoji", "<token>"},
      // As terminalSafe shows it: a tab, a byte that is not UTF-8.
      {"tab\tinside", "tab^Iinside tab\\tinside tab\tinside", "<token> <token> <token>"},
      {"bad\xFF-byte", "bad\\xff-byte", "<token>"},
      // A backslash in the secret where the text has a backslash of its own.
      {"a\\b\\c\\d\\e", "a\\\\b\\c\\\\d\\e", "<token>"},
      // A secret too short to tell from an ordinary word is left alone.
      {"abcdefg", "abcdefg abcdefg", "abcdefg abcdefg"},
      {"abcdefgh", "abcdefgh", "<token>"},
      {"", "text", "text"},
      // The secret cut before an ellipsis, as a long excerpt is cut.
      {kToken, "last read: '\"0123abc\xE2\x80\xA6'", "last read: '\"<token>\xE2\x80\xA6'"},
      {kToken, "0123abcdef4567\xE2\x80\xA6", "<token>\xE2\x80\xA6"},
      // Without cut, the end of a text is no cut.
      {kToken, "build 0123", "build 0123"},
      {kToken, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecretMask(c.secret).apply(c.text), c.shown) << c.text;
    std::string inPlace = c.text;
    SecretMask(c.secret).applyTo(inPlace);
    EXPECT_EQ(inPlace, c.shown) << c.text;
  }
}

TEST(SecretMask, HidesAStartOfTheSecretWhereTheTextWasCut) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"sha: 0123abcdef456", "sha: <token>"},
      {"sha: 0", "sha: <token>"},
      {"sha: 0123abcdef4567", "sha: <token>"},
      {"sha: 0123abcdef4567 ", "sha: <token> "},
      {"sha: \\u0030\\u00", "sha: <token>"},
      {"sha: 0124", "sha: 0124"},
      {"", ""},
  };
  const SecretMask mask(kToken);
  for (const Case& c : cases)
    EXPECT_EQ(mask.apply(c.text, true), c.shown) << c.text;
}

TEST(SecretMask, AMaskedTextShowsNoSecretOnceMadeSafe) {
  // The mark holds nothing that escaping changes.
  EXPECT_EQ(terminalSafe(kSecretMark), kSecretMark);
  const SecretMask mask(kToken);
  EXPECT_EQ(terminalSafeLines(mask.apply("\x1b[2J0123abcdef4567\r\n")), "^[[2J<token>\r\n");
}

}  // namespace
}  // namespace tolvar::text
