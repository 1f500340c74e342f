// Decoding of the server's answers: the input is the body of every answer, for
// the query its first byte picks. Any body gives records or an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "forge_client.h"
#include "http.h"

namespace {

// Answers every request with the same status and body.
class FixedAnswer : public tolvar::HttpClient {
 public:
  FixedAnswer(long status, std::string body)
      : HttpClient({}), status_(status), body_(std::move(body)) {}

 protected:
  tolvar::Result<tolvar::HttpResponse> send(const std::string&, const tolvar::HttpHeaders&,
                                            long) override {
    return tolvar::HttpResponse{status_, body_};
  }

 private:
  long status_;
  std::string body_;
};

template <class T>
void expectOutcome(const tolvar::Result<T>& result) {
  if (!result && result.error().message.empty())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t pick = data[0];
  const long status = (pick & 0x80) != 0 ? 404 : 200;
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  tolvar::ForgeClient client("forge.test", "o/r", "t",
                             std::make_unique<FixedAnswer>(status, std::move(body)));
  switch (pick % 5) {
    case 0:
      expectOutcome(client.runsForBranch("main"));
      break;
    case 1:
      expectOutcome(client.runsForPR(42, "feat"));
      break;
    case 2:
      expectOutcome(client.runByIndex(862));
      break;
    case 3:
      expectOutcome(client.tasksForRun(862));
      break;
    default:
      expectOutcome(client.prRefs(42));
      break;
  }
  return 0;
}
