/*
 * Sends GET requests with bad input through clients from newHttpClient() and checks how the
 * refusals are worded. Each test spoils one thing: a header value, a header name, the scheme or
 * the URL itself. It stops at once if the Result holds an answer, since error() is read next.
 */
#include "http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tolvar {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Nothing listens on port 1; a request that got as far as connecting would fail
// with a connection error instead of the refusals checked here.
constexpr const char* kUrl = "https://127.0.0.1:1/api/v1/x";

TEST(Http, RefusesControlCharactersInHeaderValuesBeforeSending) {
  // The length 3 keeps the NUL inside the value; without it the string would end at "a" and be an
  // acceptable token.
  const std::string tokens[] = {
      "abc\r\nX-Injected: 1", "abc\n", "abc\r", std::string("a\0b", 3), "a\x1b[31m", "a\x7f",
  };
  std::unique_ptr<HttpClient> client = newHttpClient();
  for (const std::string& token : tokens) {
    Result<HttpResponse> answer =
        client->get(kUrl, {{"Authorization", "token " + token}, {"Accept", "application/json"}});
    ASSERT_FALSE(answer);
    // Comparing the whole message also shows that it names the header but does not quote the
    // token.
    EXPECT_EQ(answer.error().message, std::string("Get \"") + kUrl +
                                          "\": invalid header field value for \"Authorization\"");
  }
}

TEST(Http, RefusesMalformedHeaderNames) {
  Result<HttpResponse> answer = newHttpClient()->get(kUrl, {{"Bad Name", "v"}});
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message, HasSubstr("invalid header field name"));
}

TEST(Http, SpeaksOnlyHttps) {
  for (const char* url : {"http://127.0.0.1:1/api/v1/x", "ftp://127.0.0.1:1/x"}) {
    Result<HttpResponse> answer = newHttpClient()->get(url, {{"Authorization", "token secret"}});
    ASSERT_FALSE(answer) << url;
    EXPECT_THAT(answer.error().message, HasSubstr(std::string("Get \"") + url + "\": "));
    EXPECT_THAT(answer.error().message, HasSubstr("not supported"));
    EXPECT_THAT(answer.error().message, Not(HasSubstr("secret")));
  }
}

TEST(Http, NamesTheUrlWhenItDoesNotParse) {
  Result<HttpResponse> answer = newHttpClient()->get("https://a b/api/v1/x", {});
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message, HasSubstr("Get \"https://a b/api/v1/x\": "));
}

}  // namespace
}  // namespace tolvar
