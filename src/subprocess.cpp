// Placeholder until child processes land.
#include "subprocess.h"

namespace tolvar {
Result<SubprocessOutput> runSubprocess(const SubprocessRequest&) {
  return Error{"not implemented"};
}
}  // namespace tolvar
