// What masking the token and escaping cost on a 10 MiB error body, beside a plain
// copy of it and a search for one byte, the least any pass over it costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "text/secret_mask.h"
#include "text/terminal.h"

namespace {

constexpr size_t kBodyBytes = size_t{10} << 20;
const std::string kToken = "9f8e7d6c5b4a39281706f5e4d3c2b1a098765432";

// A body made of piece, repeated to 10 MiB.
std::string bodyOf(const std::string& piece) {
  std::string body;
  body.reserve(kBodyBytes + piece.size());
  while (body.size() < kBodyBytes)
    body += piece;
  body.resize(kBodyBytes);
  return body;
}

// Forgejo's JSON: a run record, without the token.
const std::string kJson = bodyOf(
    R"({"id":862,"title":"Fix the build \u003cci\u003e","prettyref":"main","status":"failure",)"
    R"("event":"push","html_url":"https://forgejo.example.com/o/r/actions/runs/862"},)"
    "\n");
// The same with the token in every record, once raw and once in upper case.
const std::string kJsonWithTokens =
    bodyOf(R"({"message":"access token does not exist [sha: )" + kToken +
           R"(]","title":"9F8E7D6C5B4A39281706F5E4D3C2B1A098765432"})"
           "\n");
// Every byte a start of the token: a match is tried at each.
const std::string kStarts = bodyOf("9f8e7d6c5b");
const std::string kBackslashes = bodyOf("\\");
const std::string kInvalid = bodyOf("\xff");

void run(benchmark::State& state, const std::string& body, auto pass) {
  for (auto _ : state)
    benchmark::DoNotOptimize(pass(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}

const tolvar::text::SecretMask& mask() {
  static const tolvar::text::SecretMask kMask(kToken);
  return kMask;
}

auto masked = [](const std::string& body) { return mask().apply(body); };
auto copied = [](const std::string& body) { return std::string(body); };
auto searched = [](const std::string& body) { return std::memchr(body.data(), '\0', body.size()); };
auto escaped = [](const std::string& body) { return tolvar::text::terminalSafeLines(body); };

void BM_Copy(benchmark::State& s) {
  run(s, kJson, copied);
}
void BM_Memchr(benchmark::State& s) {
  run(s, kJson, searched);
}
void BM_MaskJson(benchmark::State& s) {
  run(s, kJson, masked);
}
void BM_MaskJsonWithTokens(benchmark::State& s) {
  run(s, kJsonWithTokens, masked);
}
void BM_MaskTokenStarts(benchmark::State& s) {
  run(s, kStarts, masked);
}
void BM_MaskBackslashes(benchmark::State& s) {
  run(s, kBackslashes, masked);
}
void BM_EscapeLinesJson(benchmark::State& s) {
  run(s, kJson, escaped);
}
void BM_EscapeLinesInvalid(benchmark::State& s) {
  run(s, kInvalid, escaped);
}

BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskJsonWithTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskTokenStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskBackslashes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeLinesJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeLinesInvalid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
