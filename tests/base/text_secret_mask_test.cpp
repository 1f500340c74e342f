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
      {.secret = kToken,
       .text = "{\"message\":\"access token does not exist [sha: 0123abcdef4567]\"}\n",
       .shown = "{\"message\":\"access token does not exist [sha: <token>]\"}\n"},
      {.secret = kToken, .text = "0123abcdef4567", .shown = "<token>"},
      {.secret = kToken, .text = "a0123abcdef4567b0123abcdef4567", .shown = "a<token>b<token>"},
      {.secret = kToken, .text = "0123ABCDEF4567 0123AbCdEf4567", .shown = "<token> <token>"},
      // Nearly the secret is not the secret.
      {.secret = kToken,
       .text = "0123abcdef456 123abcdef4567 0123abcdef4568",
       .shown = "0123abcdef456 123abcdef4567 0123abcdef4568"},
      {.secret = kToken, .text = "00123abcdef45677", .shown = "0<token>7"},
      // As Go's encoder writes it, and as other encoders may.
      {.secret = "tok<en>&more", .text = "tok\\u003cen\\u003e\\u0026more", .shown = "<token>"},
      {.secret = "tok<en>&more",
       .text = "tok\\u003Cen\\u003Emore tok<en>&more",
       .shown = "tok\\u003Cen\\u003Emore <token>"},
      {.secret = "tok<en>&more", .text = "tok\\u003Cen\\u003E\\u0026more", .shown = "<token>"},
      {.secret = "a\"b\\c/d/efg", .text = "a\\\"b\\\\c\\/d/efg", .shown = "<token>"},
      {.secret = "a\"b\\c/d/efg", .text = "\\u0061\\u0022b\\u005cc/d\\/efg", .shown = "<token>"},
      {.secret = "caf\xC3\xA9-token",
       .text = "caf\\u00e9-token caf\xC3\xA9-TOKEN",
       .shown = "<token> <token>"},
      {.secret = "tok\xF0\x9F\x94\x91-emoji",
       .text = "tok\\ud83d\\udd11-emoji",
       .shown = "<token>"},
      // As terminalSafe shows it: a tab, a byte that is not UTF-8.
      {.secret = "tab\tinside",
       .text = "tab^Iinside tab\\tinside tab\tinside",
       .shown = "<token> <token> <token>"},
      {.secret = "bad\xFF-byte", .text = "bad\\xff-byte", .shown = "<token>"},
      // A backslash in the secret where the text has a backslash of its own.
      {.secret = "a\\b\\c\\d\\e", .text = "a\\\\b\\c\\\\d\\e", .shown = "<token>"},
      // A secret too short to tell from an ordinary word is left alone.
      {.secret = "abcdefg", .text = "abcdefg abcdefg", .shown = "abcdefg abcdefg"},
      {.secret = "abcdefgh", .text = "abcdefgh", .shown = "<token>"},
      {.secret = "", .text = "text", .shown = "text"},
      // The secret cut before an ellipsis, as a long excerpt is cut.
      {.secret = kToken,
       .text = "last read: '\"0123abc\xE2\x80\xA6'",
       .shown = "last read: '\"<token>\xE2\x80\xA6'"},
      {.secret = kToken, .text = "0123abcdef4567\xE2\x80\xA6", .shown = "<token>\xE2\x80\xA6"},
      // Without cut, the end of a text is no cut.
      {.secret = kToken, .text = "build 0123", .shown = "build 0123"},
      {.secret = kToken, .text = "", .shown = ""},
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
