/*
 * Cuts raw fuzz input into words and supplies an environment that leads nowhere. Variables read as
 * empty, files as absent and the clock as zero, so code under test carries on past them, while
 * asking for an HTTP client or a child process aborts. The stubs hold no state, so one shared set
 * serves every input.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace fuzz {

std::vector<std::string> splitWords(const uint8_t* data, size_t size, char separator) {
  std::vector<std::string> words;
  if (size == 0)
    return words;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == separator) {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no separator after it; "a" plus one separator gives "a" and "".
  words.push_back(word);
  return words;
}

namespace {

// A world with no token, no tea file and nothing to reach: any request or child
// would be a fault of the command line's handling.
class NoEnvironment : public tolvar::EnvironmentVariables {
 public:
  std::string get(const char*) const override { return ""; }
};
class NoHttp : public tolvar::HttpClientFactory {
 public:
  std::unique_ptr<tolvar::HttpClient> newClient(const tolvar::HttpLimits&) override {
    // An abort is a crash the fuzzer reports; an error value could pass as an ordinary outcome.
    std::abort();
  }
};
class NoProcesses : public tolvar::ProcessRunner {
 public:
  tolvar::Result<tolvar::SubprocessOutput> run(const tolvar::SubprocessRequest&) override {
    std::abort();
  }
};
class StoppedClock : public tolvar::Clock {
 public:
  int64_t nowMs() override { return 0; }
};
class NoFiles : public tolvar::FileReader {
 public:
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
};

}  // namespace

// Static, since the returned reference outlives the call.
const tolvar::Env& inertEnv() {
  static NoEnvironment environment;
  static NoHttp http;
  static NoProcesses processes;
  static StoppedClock clock;
  static NoFiles files;
  static const tolvar::Env env{environment, http, processes, clock, files};
  return env;
}

}  // namespace fuzz
