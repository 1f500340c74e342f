#pragma once

#include <string>
#include <string_view>

namespace tolvar {

// The token of the first tea login whose URL's host name equals host, from
// HOME/.config/tea/config.yml, then HOME/Library/Application Support/tea/config.yml.
// Empty when none matches; problems with the files only move the search on.
std::string tokenFromTeaConfig(std::string_view host);

// The same search under the given home directory (HOME's value).
std::string tokenFromTeaConfigIn(std::string_view home, std::string_view host);

}  // namespace tolvar
