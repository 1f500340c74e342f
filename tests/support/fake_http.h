#pragma once

// The one fake HTTP transport of the unit tests. Answers are registered stubs; a
// request that no stub matches fails the test, and so does a stub that was never
// asked for by the end of the fake's life (the mode took a wrong turn).
//
//   FakeHttp http;
//   http.reply("/api/v1/repos/o/r/pulls/42", 200, R"({"head":{"ref":"x"}})");
//   http.fail("https://h/api/v1/x", "Get \"https://h/api/v1/x\": connection refused");
//   ForgeClient client("h", "o/r", "t", http.client());

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "env.h"
#include "error.h"
#include "http.h"

namespace tolvar::testing {

class FakeHttp : public HttpClientFactory {
 public:
  // One request as it reached the fake.
  struct Request {
    std::string url;
    HttpHeaders headers;
    long timeoutMs;  // what was left of the deadline when it was sent; 0 for none
  };

  FakeHttp() = default;
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;
  ~FakeHttp() override {
    for (const auto& [key, stub] : stubs_) {
      if (!stub.used)
        ADD_FAILURE() << "stub never used: " << key;
    }
  }

  // Answers with status and body. A pattern that starts with "https://" matches the
  // whole URL; otherwise it matches the URL's path and query on any host.
  void reply(const std::string& pattern, long status, std::string body) {
    stubs_.insert_or_assign(pattern, Stub{HttpResponse{status, std::move(body)}});
  }
  // Gives the transport error message in place of an answer.
  void fail(const std::string& pattern, std::string message) {
    stubs_.insert_or_assign(pattern, Stub{Error{std::move(message)}});
  }

  // A new client over these stubs, made with the given limits. Its requests take
  // stepMs each on the clock (nowMs) that a deadline may be set on.
  std::unique_ptr<HttpClient> client(const HttpLimits& limits = {}) {
    clientsMade.push_back(limits);
    return std::make_unique<Client>(*this, limits);
  }
  std::unique_ptr<HttpClient> newClient(const HttpLimits& limits) override {
    return client(limits);
  }

  // Every request so far, in order.
  const std::vector<Request>& requests() const { return requests_; }
  // The URLs of the requests, in order.
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const Request& r : requests_)
      out.push_back(r.url);
    return out;
  }

  // The limits of each client made, in order.
  std::vector<HttpLimits> clientsMade;
  // A clock that each request moves on by stepMs, for time budgets.
  int64_t nowMs = 1000;
  int64_t stepMs = 0;

 private:
  struct Stub {
    Result<HttpResponse> answer;
    bool used = false;
  };

  // The deadline is kept by HttpClient itself, as for the real client.
  class Client : public HttpClient {
   public:
    Client(FakeHttp& fake, const HttpLimits& limits) : HttpClient(limits), fake_(fake) {}

   private:
    Result<HttpResponse> send(const std::string& url, const HttpHeaders& headers,
                              long timeoutMs) override {
      return fake_.answer(url, headers, timeoutMs);
    }

    FakeHttp& fake_;
  };

  // The path and query of an absolute URL: everything from the first "/" after
  // the host.
  static std::string pathOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
  }

  Result<HttpResponse> answer(const std::string& url, const HttpHeaders& headers, long timeoutMs) {
    requests_.push_back(Request{url, headers, timeoutMs});
    nowMs += stepMs;
    auto it = stubs_.find(url);
    if (it == stubs_.end())
      it = stubs_.find(pathOf(url));
    if (it == stubs_.end()) {
      ADD_FAILURE() << "unexpected request: " << url;
      return Error{"Get \"" + url + "\": no stub in this test"};
    }
    it->second.used = true;
    return it->second.answer;
  }

  std::map<std::string, Stub> stubs_;
  std::vector<Request> requests_;
};

}  // namespace tolvar::testing
