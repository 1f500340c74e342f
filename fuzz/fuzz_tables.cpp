// The run and task tables over records built from the input: any texts and
// numbers give the headings, the dashes and one line per record.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ci_logs_forge.h"
#include "ci_logs_tables.h"
#include "io.h"

namespace {

// Lines in text, counting a last line without a break.
size_t lines(const std::string& text) {
  size_t n = 0;
  for (char c : text)
    n += c == '\n' ? 1 : 0;
  return n;
}

// True when some record text holds a line break (it then adds lines).
bool breaks(const std::string& s) {
  return s.find_first_of("\n") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool tasks = in.ConsumeBool();
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 64);
  tolvar::StringWriter out;
  bool multiline = false;
  if (tasks) {
    std::vector<tolvar::Task> records(count);
    for (tolvar::Task& t : records) {
      t.id = in.ConsumeIntegral<int64_t>();
      t.runNumber = in.ConsumeIntegral<int64_t>();
      t.name = in.ConsumeRandomLengthString(200);
      t.status = in.ConsumeRandomLengthString(40);
      t.headBranch = in.ConsumeRandomLengthString(40);
      t.displayTitle = in.ConsumeRandomLengthString(200);
      multiline = multiline || breaks(t.name) || breaks(t.status);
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
      multiline = multiline || breaks(r.prettyRef) || breaks(r.title) || breaks(r.status) ||
                  breaks(r.event);
    }
    tolvar::printRuns(out, records);
  }
  if (!multiline && lines(out.text()) != count + 2)
    std::abort();
  return 0;
}
