#pragma once

// Building command trees for the parser's tests.

#include <memory>
#include <string>
#include <vector>

#include "command.h"

namespace cli::testing {

using Words = std::vector<std::string>;

// A child of parent; a runnable one gets an action that does nothing.
inline Command& add(Command& parent, const std::string& use, const std::string& shortDesc,
                    bool runnable) {
  Command& child = parent.addCommand(std::make_unique<Command>(use, shortDesc));
  if (runnable)
    child.action = [](const Invocation&, const Words&, const Streams&) { return std::nullopt; };
  return child;
}

}  // namespace cli::testing
