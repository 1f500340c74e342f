#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "env.h"

namespace tolvar {

// The token of the first tea login whose URL's host name equals host, from
// XDG_CONFIG_HOME/tea/config.yml when that is absolute, then
// HOME/.config/tea/config.yml, HOME/Library/Application Support/tea/config.yml and
// tea's legacy HOME/.tea/tea.yml. Empty when none matches; problems with the files
// only move the search on.
std::string tokenFromTeaConfig(const EnvironmentVariables& environment, FileReader& files,
                               std::string_view host);

// The token of the first login in one configuration text whose URL's host name
// equals host; nothing when none matches or the text is to be passed over.
std::optional<std::string> tokenFromTeaConfigText(std::string_view text, std::string_view host);

// The host name of a login's RFC 3986 URL: no user information, port or IPv6
// brackets; empty without an authority; nothing when the URL does not parse.
std::optional<std::string> loginUrlHost(std::string_view url);

}  // namespace tolvar
