// The run and task tables over records built from the input: any texts and
// numbers give the headings, the dashes and one line per record, and nothing of
// the records reaches the output as a control character.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "forge_client.h"
#include "io.h"
#include "tables.h"

namespace {

// Lines in text, counting a last line without a break.
size_t lines(const std::string& text) {
  size_t n = 0;
  for (char c : text)
    n += c == '\n' ? 1 : 0;
  return n;
}

// True when text holds a C0 control other than the line break, DEL, or a C1
// control in UTF-8 (C2 80 to C2 9F).
bool controls(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7f)
      return true;
    if (b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) < 0xa0)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool tasks = in.ConsumeBool();
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 64);
  tolvar::StringWriter out;
  if (tasks) {
    std::vector<tolvar::Task> records(count);
    for (tolvar::Task& t : records) {
      t.id = in.ConsumeIntegral<int64_t>();
      t.runNumber = in.ConsumeIntegral<int64_t>();
      t.name = in.ConsumeRandomLengthString(200);
      t.status = in.ConsumeRandomLengthString(40);
      t.headBranch = in.ConsumeRandomLengthString(40);
      t.displayTitle = in.ConsumeRandomLengthString(200);
    }
    tolvar::printTaskList(out, records);
  } else {
    std::vector<tolvar::WorkflowRun> records(count);
    for (tolvar::WorkflowRun& r : records) {
      r.id = in.ConsumeIntegral<int64_t>();
      r.indexInRepo = in.ConsumeIntegral<int64_t>();
      r.prettyRef = in.ConsumeRandomLengthString(60);
      r.title = in.ConsumeRandomLengthString(200);
      r.status = in.ConsumeRandomLengthString(40);
      r.event = in.ConsumeRandomLengthString(40);
      r.htmlUrl = in.ConsumeRandomLengthString(80);
    }
    tolvar::printRuns(out, records);
  }
  if (lines(out.text()) != count + 2 || controls(out.text()))
    std::abort();
  return 0;
}
