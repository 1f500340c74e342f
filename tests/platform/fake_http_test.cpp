/*
 * Exercises an HTTP fake whose answers are scripted before use and whose clients hand them out
 * without a network. Clients made from one FakeHttp share its stubs and its log, so requests sent
 * through different clients end up in one list, in the order they were made. The fake reports
 * misuse as test failures of its own, so two of the tests provoke such a failure and catch it.
 */
#include "fake_http.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_env.h"

namespace tolvar::testing {
namespace {

TEST(FakeHttp, MatchesWholeUrlsOrPathsOnAnyHostAndRecordsRequests) {
  FakeHttp http;
  http.reply("https://a.test/api/v1/x?q=1", 200, "exact");
  http.reply("/api/v1/y?q=2", 404, "by path");
  http.fail("/api/v1/z", "Get \"https://c.test/api/v1/z\": connection refused");
  // Each answered request moves the clock on by 1500 ms. Against the 2000 ms deadline the first
  // request has 2000 ms left, the second 500, and a third through the same client comes too late.
  http.stepMs = 1500;
  FakeClock clock(http);
  std::unique_ptr<HttpClient> client = http.client({Deadline::in(clock, 2000)});
  const HttpHeaders headers{{"Authorization", "token t"}};

  Result<HttpResponse> a = client->get("https://a.test/api/v1/x?q=1", headers);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, "exact");
  Result<HttpResponse> b = client->get("https://b.test:8443/api/v1/y?q=2", {});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->body, "by path");
  http.stepMs = 0;
  Result<HttpResponse> c = http.client()->get("https://c.test/api/v1/z", {});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "Get \"https://c.test/api/v1/z\": connection refused");
  // The deadline has passed: refused before it reaches the fake.
  Result<HttpResponse> late = client->get("https://a.test/api/v1/x?q=1", headers);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "Get \"https://a.test/api/v1/x?q=1\": no time left");

  // The request refused for lack of time is absent: only what reached the fake is logged.
  EXPECT_EQ(http.urls(), (std::vector<std::string>{"https://a.test/api/v1/x?q=1",
                                                   "https://b.test:8443/api/v1/y?q=2",
                                                   "https://c.test/api/v1/z"}));
  EXPECT_EQ(http.requests()[0].headers, headers);
  EXPECT_EQ(http.requests()[0].timeoutMs, 2000);
  EXPECT_EQ(http.requests()[1].timeoutMs, 500);
  // A client made without a deadline records a timeout of 0, which here means no limit.
  EXPECT_EQ(http.requests()[2].timeoutMs, 0);
  ASSERT_EQ(http.clientsMade.size(), 2u);
  EXPECT_TRUE(http.clientsMade[0].deadline);
  EXPECT_FALSE(http.clientsMade[1].deadline);
}

TEST(FakeHttp, AnUnexpectedRequestFailsTheTest) {
  // The macro wants exactly one failure, so the stub is first used properly; otherwise it could be
  // reported as unused as well.
  EXPECT_NONFATAL_FAILURE(
      {
        FakeHttp http;
        http.reply("/api/v1/x", 200, "");
        std::unique_ptr<HttpClient> client = http.client();
        (void)client->get("https://h/api/v1/x", {});
        // The query is part of the path: this is another request.
        Result<HttpResponse> r = client->get("https://h/api/v1/x?page=2", {});
        EXPECT_FALSE(r);
      },
      "unexpected request: https://h/api/v1/x?page=2");
}

TEST(FakeHttp, AStubNeverUsedFailsTheTest) {
  // The fake lives inside the block, so the check made at its end falls within what the macro
  // watches.
  EXPECT_NONFATAL_FAILURE(
      {
        FakeHttp http;
        http.reply("/api/v1/used", 200, "");
        http.reply("https://h/api/v1/unused", 200, "");
        (void)http.client()->get("https://h/api/v1/used", {});
      },
      "stub never used: https://h/api/v1/unused");
}

}  // namespace
}  // namespace tolvar::testing
