// The token of a tea login, read from tea's YAML configuration.
#include "ci_logs_tea.h"

#include "text/utf8.h"

#include <fcntl.h>
#include <libfyaml.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

// One YAML document and the parser that owns it. Aliases stay nodes, so a cycle
// or an alias bomb costs nothing until something follows it.
class YamlDocument {
 public:
  explicit YamlDocument(std::string_view text) {
    fy_diag_cfg diagCfg;
    fy_diag_cfg_default(&diagCfg);
    diagCfg.fp = nullptr;
    diagCfg.output_fn = [](fy_diag*, void*, const char*, size_t) {};  // stay silent
    diag_ = fy_diag_create(&diagCfg);
    if (diag_ == nullptr)
      return;
    fy_parse_cfg cfg{};
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_ALLOW_DUPLICATE_KEYS);
    cfg.diag = diag_;
    parser_ = fy_parser_create(&cfg);
    if (parser_ == nullptr || fy_parser_set_string(parser_, text.data(), text.size()) != 0)
      return;
    doc_ = fy_parse_load_document(parser_);
  }
  ~YamlDocument() {
    if (doc_ != nullptr)
      fy_parse_document_destroy(parser_, doc_);
    if (parser_ != nullptr)
      fy_parser_destroy(parser_);
    if (diag_ != nullptr)
      fy_diag_unref(diag_);
  }
  YamlDocument(const YamlDocument&) = delete;
  YamlDocument& operator=(const YamlDocument&) = delete;

  // False when the text is not one well-formed document (the first of the stream).
  bool ok() const { return doc_ != nullptr; }
  // The top node; null for an empty document.
  fy_node* root() const { return fy_document_root(doc_); }

 private:
  fy_diag* diag_ = nullptr;
  fy_parser* parser_ = nullptr;
  fy_document* doc_ = nullptr;
};

// The node an alias stands for, or the node itself. Null for an alias that leads
// nowhere (an unknown anchor, a cycle of aliases).
fy_node* resolved(fy_node* node) {
  if (node != nullptr && fy_node_is_alias(node))
    return fy_node_resolve_alias(node);
  return node;
}

// What following the aliases may add to a document, in nodes, and how deep the
// document may nest through them. Far above any real tea config.
constexpr uint64_t kMaxAliasNodes = 1000000;
constexpr int kMaxDepth = 256;

// The text of a scalar key, through an alias; false for other keys.
bool keyText(fy_node* key, std::string_view& text) {
  if (key != nullptr && fy_node_is_alias(key))
    key = fy_node_resolve_alias(key);
  if (key == nullptr || fy_node_get_type(key) != FYNT_SCALAR)
    return false;
  size_t len = 0;
  const char* data = fy_node_get_scalar(key, &len);
  text = std::string_view(data != nullptr ? data : "", data != nullptr ? len : 0);
  return true;
}

// The checks the library leaves to us, in one walk that visits each node once:
// no mapping repeats a scalar key (the library's own check compares each key
// with every earlier one, minutes for a wide mapping, and tells `&k a` from
// `*k`), no alias leads nowhere or into a cycle, nothing nests past kMaxDepth
// through aliases, and replacing every alias by its target would add at most
// kMaxAliasNodes nodes (an alias bomb). Failing any, the file is malformed.
class DocumentCheck {
 public:
  bool ok(fy_node* root) {
    uint64_t total = 0;
    return size(root, 0, total) && total <= sizes_.size() + kMaxAliasNodes;
  }

 private:
  static constexpr uint64_t kOpen = 0;  // being counted: met again, it is a cycle
  static constexpr uint64_t kSaturated = uint64_t{1} << 60;  // sums of these cannot overflow

  // False when a mapping repeats a scalar key.
  static bool uniqueKeys(fy_node* map) {
    std::unordered_set<std::string_view> seen;
    void* iter = nullptr;
    while (fy_node_pair* pair = fy_node_mapping_iterate(map, &iter)) {
      std::string_view text;
      if (keyText(fy_node_pair_key(pair), text) && !seen.insert(text).second)
        return false;
    }
    return true;
  }

  // The node's size with aliases replaced, remembered per node.
  bool size(fy_node* node, int depth, uint64_t& out) {
    if (node == nullptr) {  // an empty value: nothing to count
      out = 0;
      return true;
    }
    if (depth > kMaxDepth)
      return false;
    const auto [it, fresh] = sizes_.emplace(node, kOpen);
    if (!fresh) {
      out = it->second;
      return out != kOpen;
    }
    uint64_t total = 1;
    uint64_t part = 0;
    if (fy_node_is_alias(node)) {
      fy_node* target = fy_node_resolve_alias(node);
      if (target == nullptr || !size(target, depth + 1, part))
        return false;
      total = part;
    } else if (fy_node_get_type(node) == FYNT_SEQUENCE) {
      void* iter = nullptr;
      while (fy_node* item = fy_node_sequence_iterate(node, &iter)) {
        if (!size(item, depth + 1, part))
          return false;
        total = std::min(total + part, kSaturated);
      }
    } else if (fy_node_get_type(node) == FYNT_MAPPING) {
      if (!uniqueKeys(node))
        return false;
      void* iter = nullptr;
      while (fy_node_pair* pair = fy_node_mapping_iterate(node, &iter)) {
        if (!size(fy_node_pair_key(pair), depth + 1, part))
          return false;
        total = std::min(total + part, kSaturated);
        if (!size(fy_node_pair_value(pair), depth + 1, part))
          return false;
        total = std::min(total + part, kSaturated);
      }
    }
    sizes_[node] = total;
    out = total;
    return true;
  }

  std::unordered_map<fy_node*, uint64_t> sizes_;
};

// An absent node or a plain, untagged null word: what YAML reads as null.
bool isNull(fy_node* node) {
  if (node == nullptr)
    return true;
  if (fy_node_get_type(node) != FYNT_SCALAR || fy_node_get_style(node) != FYNS_PLAIN)
    return false;
  size_t tagLen = 0;
  if (fy_node_get_tag(node, &tagLen) != nullptr)
    return false;
  size_t len = 0;
  const char* text = fy_node_get_scalar(node, &len);
  const std::string_view word(text != nullptr ? text : "", text != nullptr ? len : 0);
  return word.empty() || word == "~" || word == "null" || word == "Null" || word == "NULL";
}

// The value under key, reached through aliases; found stays false when the key
// is missing. The document has passed DocumentCheck: keys are unique.
fy_node* valueOf(fy_node* map, std::string_view key, bool& found) {
  found = false;
  void* iter = nullptr;
  while (fy_node_pair* pair = fy_node_mapping_iterate(map, &iter)) {
    std::string_view text;
    if (keyText(fy_node_pair_key(pair), text) && !isNull(fy_node_pair_key(pair)) && text == key) {
      found = true;
      return resolved(fy_node_pair_value(pair));
    }
  }
  return nullptr;
}

// A scalar of any kind as its text; null gives empty; a collection is the wrong kind.
bool scalarText(fy_node* node, std::string& text) {
  if (isNull(node)) {
    text.clear();
    return true;
  }
  if (fy_node_get_type(node) != FYNT_SCALAR)
    return false;
  size_t len = 0;
  const char* data = fy_node_get_scalar(node, &len);
  text.assign(data != nullptr ? data : "", data != nullptr ? len : 0);
  return true;
}

// The string under key of a login: empty when missing or null.
bool loginField(fy_node* login, std::string_view key, std::string& text) {
  bool found = false;
  fy_node* value = valueOf(login, key, found);
  text.clear();
  return !found || scalarText(value, text);
}

// A YAML stream is Unicode text. libfyaml 0.7.12 also loops without end on a
// directive whose name holds invalid UTF-8 ("%\xd0"), so this goes first.
bool validUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const text::Decoded d = text::decodeRune(text.substr(i));
    if (d.rune == text::kInvalidRune)
      return false;
    i += d.size;
  }
  return true;
}

// The logins of the first document, or false when the file is to be passed over.
bool decodeTeaConfig(std::string_view text, std::vector<teaLogin>& logins) {
  logins.clear();
  if (!validUtf8(text))
    return false;
  const YamlDocument doc(text);
  if (!doc.ok())
    return false;
  fy_node* root = doc.root();
  if (!DocumentCheck().ok(root))
    return false;
  if (isNull(root))
    return true;
  if (fy_node_get_type(root) != FYNT_MAPPING)
    return false;
  bool found = false;
  fy_node* list = valueOf(root, "logins", found);
  if (!found || isNull(list))
    return true;
  if (fy_node_get_type(list) != FYNT_SEQUENCE)
    return false;
  void* iter = nullptr;
  while (fy_node* entry = fy_node_sequence_iterate(list, &iter)) {
    fy_node* item = resolved(entry);
    teaLogin login;
    if (item == nullptr)
      return false;
    if (!isNull(item)) {
      if (fy_node_get_type(item) != FYNT_MAPPING || !loginField(item, "url", login.URL) ||
          !loginField(item, "token", login.Token))
        return false;
    }
    logins.push_back(std::move(login));
  }
  return true;
}

}  // namespace

std::optional<std::string> loginUrlHost(std::string_view url) {
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS)
    return std::nullopt;
  std::string host;
  if (uri.hostText.first != nullptr && uri.hostText.afterLast != nullptr)
    host.assign(uri.hostText.first, uri.hostText.afterLast);
  uriFreeUriMembersA(&uri);
  return host;
}

std::optional<std::string> tokenFromTeaConfigText(std::string_view text, std::string_view host) {
  std::vector<teaLogin> logins;
  if (!decodeTeaConfig(text, logins))
    return std::nullopt;
  for (const teaLogin& login : logins) {
    if (loginUrlHost(login.URL) == host)
      return login.Token;
  }
  return std::nullopt;
}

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
    if (!readWholeFile(file, text))
      continue;
    if (std::optional<std::string> token = tokenFromTeaConfigText(text, host))
      return *token;
  }
  return "";
}

}  // namespace tolvar
