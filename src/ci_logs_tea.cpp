// Placeholder until the tea lookup lands.
#include "ci_logs_tea.h"

namespace tolvar {
std::string tokenFromTeaConfig(std::string_view) {
  return "";
}
std::string tokenFromTeaConfigIn(std::string_view, std::string_view) {
  return "";
}
}  // namespace tolvar
