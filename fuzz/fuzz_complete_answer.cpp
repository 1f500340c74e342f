// The completion answer built from a server's answer: the input is the body that
// every query of live completion receives, for the flag its first byte picks. Any
// body gives an answer whose lines carry no control character, whose values are
// at most 256 bytes, and which ends with the directive line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "env.h"
#include "execute.h"
#include "http.h"
#include "io.h"
#include "root.h"
#include "text/utf8.h"

namespace {

// Answers every request with the same body.
class FixedAnswer : public tolvar::HttpClient {
 public:
  FixedAnswer(const tolvar::HttpLimits& limits, std::string body)
      : HttpClient(limits), body_(std::move(body)) {}

 protected:
  tolvar::Result<tolvar::HttpResponse> send(const std::string&, const tolvar::HttpHeaders&,
                                            long) override {
    return tolvar::HttpResponse{200, body_};
  }

 private:
  std::string body_;
};

// A world with a token, whose server answers every request with the same body.
class OneAnswerWorld : public tolvar::EnvironmentVariables,
                       public tolvar::HttpClientFactory,
                       public tolvar::ProcessRunner,
                       public tolvar::Clock,
                       public tolvar::FileReader {
 public:
  explicit OneAnswerWorld(std::string body) : body_(std::move(body)) {}
  std::string get(const char* name) const override {
    return std::string(name) == "FORGEJO_TOKEN" ? "t" : "";
  }
  std::unique_ptr<tolvar::HttpClient> newClient(const tolvar::HttpLimits& limits) override {
    return std::make_unique<FixedAnswer>(limits, body_);
  }
  tolvar::Result<tolvar::SubprocessOutput> run(const tolvar::SubprocessRequest&) override {
    std::abort();  // completion starts no child
  }
  int64_t nowMs() override { return 0; }
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
  tolvar::Env env() { return tolvar::Env{*this, *this, *this, *this, *this}; }

 private:
  std::string body_;
};

// Valid UTF-8 without C0 (but the tab between value and description), DEL, C1 or
// bidirectional controls.
bool clean(std::string_view line, bool tabAllowed) {
  while (!line.empty()) {
    const tolvar::text::Decoded d = tolvar::text::decodeRune(line);
    const char32_t r = d.rune;
    if (r == U'\t' && tabAllowed) {
      tabAllowed = false;
    } else if (r == tolvar::text::kInvalidRune || r < 0x20 || (r >= 0x7f && r < 0xa0) ||
               (r >= 0x202a && r <= 0x202e) || (r >= 0x2066 && r <= 0x2069)) {
      return false;
    }
    line.remove_prefix(d.size);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  static const char* const kFlags[][2] = {
      {"--run", ""}, {"--pr", ""}, {"--branch", ""}, {"--branch", "x"}};
  const auto& flag = kFlags[data[0] % 4];
  const bool descriptions = (data[0] & 0x80) == 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  OneAnswerWorld world(body);
  const std::unique_ptr<cli::Command> root = tolvar::newRootCommand(world.env());
  tolvar::StringWriter out, err;
  const std::vector<std::string> words = {descriptions ? "__complete" : "__completeNoDesc",
                                          "ci",
                                          "logs",
                                          "--host",
                                          "h",
                                          flag[0],
                                          flag[1]};
  if (cli::execute(*root, words, out, err) || !err.text().empty())
    std::abort();

  const std::string& answer = out.text();
  if (answer.size() < 3 || answer.back() != '\n')
    std::abort();
  size_t start = 0;
  std::vector<std::string_view> lines;
  for (size_t end; (end = answer.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(std::string_view(answer).substr(start, end - start));
  // Live values keep their order (3); an empty answer only offers no file names (1).
  const std::string_view directive = lines.back();
  lines.pop_back();
  if (directive != (lines.empty() ? ":1" : ":3"))
    std::abort();
  for (std::string_view line : lines) {
    const std::string_view value = line.substr(0, line.find('\t'));
    if (value.empty() || value.size() > 256 || !clean(line, descriptions))
      std::abort();
  }
  return 0;
}
