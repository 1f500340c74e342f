#include "http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvar {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Nothing listens on port 1; a request that got as far as connecting would fail
// with a connection error instead of the refusals checked here.
constexpr const char* kUrl = "https://127.0.0.1:1/api/v1/x";

TEST(Http, RefusesControlCharactersInHeaderValuesBeforeSending) {
  const std::string tokens[] = {
      "abc\r\nX-Injected: 1", "abc\n", "abc\r", std::string("a\0b", 3), "a\x1b[31m", "a\x7f",
  };
  std::unique_ptr<HttpClient> client = newHttpClient();
  for (const std::string& token : tokens) {
    Result<HttpResponse> answer =
        client->get(kUrl, {{"Authorization", "token " + token}, {"Accept", "application/json"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, std::string("Get \"") + kUrl +
                                          "\": invalid header field value for \"Authorization\"");
  }
}

// libcurl would report these as "Out of memory" after connecting.
TEST(Http, RefusesARequestHeadOverOneMebibyteBeforeSending) {
  // 1 << 20 is 1,048,576 bytes, the whole limit, so the value with "token " in front (1,048,582
  // bytes) is too long by itself, and so is the URL built from it below.
  const std::string big(1 << 20, 'a');
  const std::string limit = " too long (a request's head is limited to 1 MiB)";
  std::unique_ptr<HttpClient> client = newHttpClient();
  Result<HttpResponse> answer =
      client->get(kUrl, {{"Accept", "application/json"}, {"Authorization", "token " + big}});
  ASSERT_FALSE(answer);
  // Accept comes first in the request, yet the error must name the header that is too long.
  EXPECT_EQ(answer.error().message,
            std::string("Get \"") + kUrl + "\": header field value for \"Authorization\"" + limit);

  const std::string longUrl = std::string(kUrl) + "?q=" + big;
  answer = client->get(longUrl, {{"Authorization", "token x"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Get \"" + longUrl + "\": URL" + limit);

  // A long value that fits is sent: the request gets as far as connecting.
  answer = client->get(kUrl, {{"Authorization", std::string(900 << 10, 'a')}});
  // 900 << 10 is 921,600 bytes, under the limit. The get still fails because nothing listens, so
  // only the missing "too long" shows that the size was accepted.
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message, Not(HasSubstr("too long")));
}

TEST(Http, NamesTheLibraryWhenLibcurlCannotBeLoaded) {
  struct Case {
    std::vector<std::string> libraries;
    std::string why;  // in the error after the list of what was tried
  };
  const Case cases[] = {
      {{"/nonexistent/libcurl.so.4"}, "No such file"},
      // A library that loads but is not libcurl.
      {{"libc.so.6"}, "curl_global_init"},
      {{"/nonexistent/a.so", "/nonexistent/b.so"}, "b.so"},
  };
  for (const Case& c : cases) {
    HttpOptions options;
    options.curlLibraries = c.libraries;
    Result<HttpResponse> answer = newHttpClient({}, options)->get(kUrl, {{"Accept", "x"}});
    ASSERT_FALSE(answer) << c.libraries[0];
    std::string tried;
    for (const std::string& name : c.libraries)
      tried += (tried.empty() ? "" : ", ") + name;
    EXPECT_THAT(answer.error().message,
                HasSubstr(std::string("Get \"") + kUrl + "\": cannot load libcurl (tried " + tried +
                          "): "));
    EXPECT_THAT(answer.error().message, HasSubstr(c.why));
  }
}

TEST(Http, RefusesMalformedHeaderNames) {
  // The value is valid, so the space in the name is the only reason to refuse.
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
    // The error quotes the URL, but the token from the headers must not leak into it.
    EXPECT_THAT(answer.error().message, Not(HasSubstr("secret")));
  }
}

// A clock that stands still.
class StoppedClock : public Clock {
 public:
  int64_t nowMs() override { return 5000; }
};

TEST(Http, RefusesUnsentOnceTheDeadlineHasPassed) {
  StoppedClock clock;
  Result<HttpResponse> answer =
      newHttpClient({Deadline::in(clock, 0)})->get(kUrl, {{"Authorization", "token secret"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, std::string("Get \"") + kUrl + "\": no time left");
  // With time left the request is sent: it gets as far as connecting.
  answer = newHttpClient({Deadline::in(clock, 1000)})->get(kUrl, {});
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message, Not(HasSubstr("no time left")));
}

TEST(Http, NamesTheUrlWhenItDoesNotParse) {
  Result<HttpResponse> answer = newHttpClient()->get("https://a b/api/v1/x", {});
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message, HasSubstr("Get \"https://a b/api/v1/x\": "));
}

}  // namespace
}  // namespace tolvar
