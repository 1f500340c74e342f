#pragma once

#include <vector>

#include "command.h"
#include "man.h"

namespace tolvar {

// The sections of a command's man page that its help has no room for: EXIT STATUS on
// every page, and ENVIRONMENT and FILES on that of `tolvar ci logs` (where the token,
// the certificates, kubectl and zstd come from). Empty for a command it does not know.
std::vector<cli::ManSection> manSections(const cli::Command& cmd);

}  // namespace tolvar
