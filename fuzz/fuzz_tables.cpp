// The run and task tables over records built from the input: any texts and
// numbers give the headings, the dashes and one line per record.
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
    std::vector<tolvar::ciTask> records(count);
    for (tolvar::ciTask& t : records) {
      t.ID = in.ConsumeIntegral<int64_t>();
      t.RunNumber = in.ConsumeIntegral<int64_t>();
      t.Name = in.ConsumeRandomLengthString(200);
      t.Status = in.ConsumeRandomLengthString(40);
      t.HeadBranch = in.ConsumeRandomLengthString(40);
      t.DisplayTitle = in.ConsumeRandomLengthString(200);
      multiline = multiline || breaks(t.Name) || breaks(t.Status);
    }
    tolvar::printTaskList(out, records);
  } else {
    std::vector<tolvar::workflowRun> records(count);
    for (tolvar::workflowRun& r : records) {
      r.ID = in.ConsumeIntegral<int64_t>();
      r.IndexInRepo = in.ConsumeIntegral<int64_t>();
      r.PrettyRef = in.ConsumeRandomLengthString(60);
      r.Title = in.ConsumeRandomLengthString(200);
      r.Status = in.ConsumeRandomLengthString(40);
      r.Event = in.ConsumeRandomLengthString(40);
      r.HTMLURL = in.ConsumeRandomLengthString(80);
      multiline = multiline || breaks(r.PrettyRef) || breaks(r.Title) || breaks(r.Status) ||
                  breaks(r.Event);
    }
    tolvar::printRuns(out, records);
  }
  if (!multiline && lines(out.text()) != count + 2)
    std::abort();
  return 0;
}
