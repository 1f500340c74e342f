// The token of a tea login, read from tea's YAML configuration.
#include "ci_logs_tea.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uriparser/Uri.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolvar {
namespace {

// One saved login; the other keys of tea's login are not read.
struct teaLogin {
  std::string URL;
  std::string Token;
};

// Lexical cleaning of a slash-separated path: repeated separators and "." go, each
// ".." takes the element before it away ("/.." stays "/").
std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t r = 0;
  while (r <= path.size()) {
    const size_t end = std::min(path.find('/', r), path.size());
    const std::string_view elem = path.substr(r, end - r);
    r = end + 1;
    if (elem.empty() || elem == ".")
      continue;
    if (elem != "..") {
      parts.push_back(elem);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!rooted) {
      parts.push_back(elem);
    }
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// The whole file, or false when it cannot be read (missing, unreadable, a directory).
// Only regular files: opening a FIFO or a device could wait without end.
bool readWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string data;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (ok)
    text = std::move(data);
  return ok;
}

// The host name of an RFC 3986 URL: no user information, port or IPv6 brackets;
// empty when the URL has no authority. False when the URL does not parse.
bool urlHostName(const std::string& url, std::string& host) {
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS)
    return false;
  host.clear();
  if (uri.hostText.first != nullptr && uri.hostText.afterLast != nullptr)
    host.assign(uri.hostText.first, uri.hostText.afterLast);
  uriFreeUriMembersA(&uri);
  return true;
}

// Bounds the walk of a document, since aliases can make a small file a huge tree.
constexpr size_t kMaxNodes = 100000;

// True when some mapping of the tree repeats a scalar key.
bool repeatsAKey(const YAML::Node& node, size_t& budget) {
  if (budget == 0)
    return true;
  --budget;
  if (node.IsSequence()) {
    for (const YAML::Node& item : node) {
      if (repeatsAKey(item, budget))
        return true;
    }
  } else if (node.IsMap()) {
    std::vector<std::string> keys;
    for (const auto& pair : node) {
      if (pair.first.IsScalar() || pair.first.IsNull()) {
        const std::string key = pair.first.IsScalar() ? pair.first.Scalar() : std::string();
        for (const std::string& seen : keys) {
          if (seen == key)
            return true;
        }
        keys.push_back(key);
      }
      if (repeatsAKey(pair.first, budget) || repeatsAKey(pair.second, budget))
        return true;
    }
  }
  return false;
}

// A scalar of any kind as its text; null gives empty; a collection is the wrong kind.
bool scalarText(const YAML::Node& node, std::string& text) {
  if (node.IsNull()) {
    text.clear();
    return true;
  }
  if (!node.IsScalar())
    return false;
  text = node.Scalar();
  return true;
}

// The value under a scalar key of a mapping, or an undefined node.
YAML::Node valueOf(const YAML::Node& map, const char* key) {
  for (const auto& pair : map) {
    if (pair.first.IsScalar() && pair.first.Scalar() == key)
      return pair.second;
  }
  return YAML::Node(YAML::NodeType::Undefined);
}

// The logins of the first document, or false when the file is to be passed over.
bool decodeTeaConfig(const std::string& text, std::vector<teaLogin>& logins) {
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
    // yaml-cpp takes a quoted scalar left open at the end of the input as closed
    // when a line break follows it; without the break it reports the error.
    const size_t end = text.find_last_not_of("\r\n");
    if (end != std::string::npos && end + 1 < text.size())
      YAML::Load(text.substr(0, end + 1));
    size_t budget = kMaxNodes;
    if (repeatsAKey(doc, budget))
      return false;
    logins.clear();
    if (!doc.IsDefined() || doc.IsNull())
      return true;
    if (!doc.IsMap())
      return false;
    const YAML::Node list = valueOf(doc, "logins");
    if (!list.IsDefined() || list.IsNull())
      return true;
    if (!list.IsSequence())
      return false;
    for (const YAML::Node& item : list) {
      teaLogin login;
      if (!item.IsNull()) {
        if (!item.IsMap())
          return false;
        const YAML::Node url = valueOf(item, "url");
        const YAML::Node token = valueOf(item, "token");
        if (url.IsDefined() && !scalarText(url, login.URL))
          return false;
        if (token.IsDefined() && !scalarText(token, login.Token))
          return false;
      }
      logins.push_back(std::move(login));
    }
    return true;
  } catch (const YAML::Exception&) {
    return false;
  }
}

}  // namespace

std::string tokenFromTeaConfig(std::string_view host) {
  const char* home = std::getenv("HOME");
  return tokenFromTeaConfigIn(home != nullptr ? home : "", host);
}

std::string tokenFromTeaConfigIn(std::string_view home, std::string_view host) {
  if (home.empty())
    return "";
  const std::string h(home);
  const std::string files[] = {
      cleanPath(h + "/.config/tea/config.yml"),
      cleanPath(h + "/Library/Application Support/tea/config.yml"),
  };
  for (const std::string& file : files) {
    std::string text;
    std::vector<teaLogin> logins;
    if (!readWholeFile(file, text) || !decodeTeaConfig(text, logins))
      continue;
    for (const teaLogin& login : logins) {
      std::string name;
      if (urlHostName(login.URL, name) && name == host)
        return login.Token;
    }
  }
  return "";
}

}  // namespace tolvar
