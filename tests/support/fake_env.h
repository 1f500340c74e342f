#pragma once

// The world of a command in the unit tests: every effect stubbed, and every fake
// verifying. An unexpected request, call or read fails the test, and so does a stub
// that was never used.
//
//   FakeEnv world;
//   world.environment.vars["FORGEJO_TOKEN"] = "t0k";
//   world.http.reply("/api/v1/repos/o/r/actions/runs?...", 200, "...");
//   runLogs(options, world.env(), {out, err});

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "fake_http.h"
#include "fake_process_runner.h"

namespace tolvar::testing {

// Whether this build links a stand-in for the tea lookup, which never finds a token.
#ifdef TOLVAR_TEA_STANDIN
inline constexpr bool kTeaStandIn = true;
#else
inline constexpr bool kTeaStandIn = false;
#endif

class FakeEnvironment : public Environment {
 public:
  std::string get(const char* name) const override {
    const auto it = vars.find(name);
    return it == vars.end() ? "" : it->second;
  }
  std::map<std::string, std::string> vars;
};

// Files by path; a path without a stub is missing.
class FakeFiles : public FileReader {
 public:
  FakeFiles() = default;
  FakeFiles(const FakeFiles&) = delete;
  FakeFiles& operator=(const FakeFiles&) = delete;
  ~FakeFiles() override {
    for (const auto& [path, stub] : stubs_) {
      if (!stub.used)
        ADD_FAILURE() << "file never read: " << path;
    }
  }
  void add(const std::string& path, std::string text) {
    stubs_.insert_or_assign(path, Stub{std::move(text)});
  }
  std::optional<std::string> read(const std::string& path) override {
    reads.push_back(path);
    const auto it = stubs_.find(path);
    if (it == stubs_.end())
      return std::nullopt;
    it->second.used = true;
    return it->second.text;
  }
  // Every path asked for, in order.
  std::vector<std::string> reads;

 private:
  struct Stub {
    std::string text;
    bool used = false;
  };
  std::map<std::string, Stub> stubs_;
};

// The HTTP fake's clock, which its requests move on.
class FakeClock : public Clock {
 public:
  explicit FakeClock(FakeHttp& http) : http_(http) {}
  int64_t nowMs() override { return http_.nowMs; }

 private:
  FakeHttp& http_;
};

struct FakeEnv {
  FakeEnvironment environment;
  FakeHttp http;
  FakeProcessRunner processes;
  FakeClock clock{http};
  FakeFiles files;

  Env env() { return Env{environment, http, processes, clock, files}; }
};

}  // namespace tolvar::testing
