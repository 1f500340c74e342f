#pragma once

// A ProcessRunner for unit tests: the calls it expects, in order, each with the
// answer it gives. A call that does not match the next expectation, or comes after
// the last one, fails the test; so does an expectation still waiting at the end.

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "subprocess.h"

namespace tolvar::testing {

// One child program as a caller asked for it, with its input read out.
struct ProcessCall {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> input;  // nullopt: no input, the null device
  StderrMode stderrMode = StderrMode::Inherit;

  bool operator==(const ProcessCall&) const = default;
};

// Prints a call in failure messages.
inline void PrintTo(const ProcessCall& call, std::ostream* os) {
  *os << call.program;
  for (const std::string& a : call.args)
    *os << " [" << a << "]";
  *os << (call.input ? " <" + std::to_string(call.input->size()) + " bytes" : " </dev/null")
      << (call.stderrMode == StderrMode::Collect ? " 2>collected" : " 2>inherited");
}

// A successful run's output, for the answers of expect().
inline Result<SubprocessOutput> ranWith(std::string_view out, std::string err = "") {
  SubprocessOutput output;
  output.out.append(out);
  output.err = std::move(err);
  return output;
}

class FakeProcessRunner : public ProcessRunner {
 public:
  ~FakeProcessRunner() override { verify(); }

  // The next call expected, and what it gives.
  void expect(ProcessCall call, Result<SubprocessOutput> answer) {
    expected_.push_back(Expected{std::move(call), std::move(answer)});
  }

  Result<SubprocessOutput> run(const SubprocessRequest& request) override {
    ProcessCall call{request.program, request.args, std::nullopt, request.stderrMode};
    if (request.input)
      call.input = request.input->str();
    calls_.push_back(call);
    if (expected_.empty()) {
      ADD_FAILURE() << "unexpected call: " << ::testing::PrintToString(call);
      return Error{"unexpected call"};
    }
    Expected next = std::move(expected_.front());
    expected_.pop_front();
    EXPECT_EQ(call, next.call);
    return std::move(next.answer);
  }

  // Fails the test for every expectation that no call used, and forgets them.
  void verify() {
    for (const Expected& e : expected_)
      ADD_FAILURE() << "expected call never came: " << ::testing::PrintToString(e.call);
    expected_.clear();
  }

  // Every call received, in order.
  const std::vector<ProcessCall>& calls() const { return calls_; }

 private:
  struct Expected {
    ProcessCall call;
    Result<SubprocessOutput> answer;
  };
  std::deque<Expected> expected_;
  std::vector<ProcessCall> calls_;
};

}  // namespace tolvar::testing
