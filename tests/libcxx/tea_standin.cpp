// Stands in for the tea lookup in builds where yaml-cpp cannot be linked: yaml-cpp is built
// against libstdc++, so a libc++ build compiles the real lookup but links this one, which
// finds no token. The unit tests inject their token lookup and do not need the real one.
#include "tea_token.h"

namespace tolvar {

std::string tokenFromTeaConfig(const EnvironmentVariables&, FileReader&, std::string_view) {
  return {};
}

std::optional<std::string> tokenFromTeaConfigText(std::string_view, std::string_view) {
  return std::nullopt;
}

std::optional<std::string> loginUrlHost(std::string_view) {
  return std::nullopt;
}

}  // namespace tolvar
