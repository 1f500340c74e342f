// The token of a tea login, read from tea's YAML configuration.
#include "tea_token.h"

#include "text/utf8.h"

#include <uriparser/Uri.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvar {
namespace {

// One saved login; the other keys of tea's login are not read.
struct TeaLogin {
  std::string url;
  std::string token;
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
    if (elem == ".." && !parts.empty() && parts.back() != "..")
      parts.pop_back();
    else if (elem != ".." || !rooted)
      parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// A YAML stream is Unicode text; what is not UTF-8 is malformed.
bool validUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const text::Decoded d = text::decodeRune(text.substr(i));
    if (d.rune == text::kInvalidRune)
      return false;
    i += d.size;
  }
  return true;
}

// What following the aliases may add to a document, in nodes: far above any
// real tea config, far below an alias bomb.
constexpr uint64_t kMaxAliasNodes = 1000000;

// The checks yaml-cpp leaves to us, made on the parser's events of the first
// document, in one pass with its own stack (no recursion): no mapping repeats a
// scalar key, no alias points into its own open anchor (a cycle), and replacing
// every alias by its anchor's node would add at most kMaxAliasNodes nodes. The
// size of each anchored node is known when it ends, so the check is linear in
// the file whatever the aliases.
class DocumentCheck : public YAML::EventHandler {
 public:
  // True when the document passed every check.
  bool ok() const { return !failed_ && total_ <= own_ + kMaxAliasNodes; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
    static const std::string kEmpty;
    node(anchor, 1, &kEmpty);
  }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                const std::string& value) override {
    if (anchor != YAML::NullAnchor)
      scalars_[anchor] = value;
    node(anchor, 1, &value);
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    ++own_;
    const auto size = sizes_.find(anchor);
    if (size == sizes_.end()) {  // its node is still open: the alias is inside it
      failed_ = true;
      return;
    }
    const auto scalar = scalars_.find(anchor);
    add(size->second, scalar != scalars_.end() ? &scalar->second : nullptr);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(anchor, false);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(anchor, true);
  }
  void OnMapEnd() override { close(); }

 private:
  static constexpr uint64_t kSaturated = uint64_t{1} << 60;  // sums of two cannot overflow

  // A collection being read.
  struct Frame {
    bool map = false;
    YAML::anchor_t anchor = YAML::NullAnchor;
    uint64_t size = 1;  // with aliases replaced, the collection itself included
    bool atKey = true;  // in a mapping: the next node is a key
    std::unordered_set<std::string> keys;
  };

  void open(YAML::anchor_t anchor, bool map) {
    ++own_;
    Frame frame;
    frame.map = map;
    frame.anchor = anchor;
    stack_.push_back(std::move(frame));
  }
  void close() {
    if (stack_.empty())
      return;
    const Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.anchor != YAML::NullAnchor)
      sizes_[frame.anchor] = frame.size;
    add(frame.size, nullptr);
  }
  // A scalar or null node; key is its text should it stand as a key.
  void node(YAML::anchor_t anchor, uint64_t size, const std::string* key) {
    ++own_;
    if (anchor != YAML::NullAnchor)
      sizes_[anchor] = size;
    add(size, key);
  }
  // Counts a finished node into its parent and checks it as a key.
  void add(uint64_t size, const std::string* key) {
    if (stack_.empty()) {
      total_ = size;
      return;
    }
    Frame& parent = stack_.back();
    parent.size = std::min(parent.size + size, kSaturated);
    if (!parent.map)
      return;
    if (parent.atKey && key != nullptr && !parent.keys.insert(*key).second)
      failed_ = true;
    parent.atKey = !parent.atKey;
  }

  std::vector<Frame> stack_;
  std::unordered_map<YAML::anchor_t, uint64_t> sizes_;       // of finished anchored nodes
  std::unordered_map<YAML::anchor_t, std::string> scalars_;  // text of anchored scalars
  uint64_t own_ = 0;                                         // nodes written in the file
  uint64_t total_ = 0;                                       // nodes once the aliases are replaced
  bool failed_ = false;
};

// Parses the first document once more, as events, for DocumentCheck. Throws
// YAML::Exception when the text is malformed.
bool passesChecks(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentCheck check;
  parser.HandleNextDocument(check);
  return check.ok();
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
bool decodeTeaConfig(const std::string& text, std::vector<TeaLogin>& logins) {
  if (!validUtf8(text))
    return false;
  YAML::Node doc;
  try {
    // yaml-cpp takes a quoted scalar left open at the end of the input as closed
    // when a line break follows it; without the break it reports the error. So
    // the checking pass reads the text without its last line breaks. It goes
    // first: a cycle is never built into a tree.
    const size_t end = text.find_last_not_of("\r\n");
    if (!passesChecks(end == std::string::npos ? text : text.substr(0, end + 1)))
      return false;
    doc = YAML::Load(text);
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
      TeaLogin login;
      if (!item.IsNull()) {
        if (!item.IsMap())
          return false;
        const YAML::Node url = valueOf(item, "url");
        const YAML::Node token = valueOf(item, "token");
        if (url.IsDefined() && !scalarText(url, login.url))
          return false;
        if (token.IsDefined() && !scalarText(token, login.token))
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
  std::vector<TeaLogin> logins;
  if (!decodeTeaConfig(std::string(text), logins))
    return std::nullopt;
  for (const TeaLogin& login : logins) {
    if (loginUrlHost(login.url) == host)
      return login.token;
  }
  return std::nullopt;
}

std::string tokenFromTeaConfig(const EnvironmentVariables& environment, FileReader& files,
                               std::string_view host) {
  const std::string home = environment.get("HOME");
  const std::string xdgConfigHome = environment.get("XDG_CONFIG_HOME");
  std::vector<std::string> paths;
  // Where tea itself writes its file when XDG_CONFIG_HOME is set; like tea, a
  // relative value is not used.
  if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/')
    paths.push_back(cleanPath(xdgConfigHome + "/tea/config.yml"));
  if (!home.empty()) {
    paths.push_back(cleanPath(home + "/.config/tea/config.yml"));
    paths.push_back(cleanPath(home + "/Library/Application Support/tea/config.yml"));
    // tea still reads its file of old releases when the new one is missing.
    paths.push_back(cleanPath(home + "/.tea/tea.yml"));
  }
  for (const std::string& path : paths) {
    const std::optional<std::string> text = files.read(path);
    if (!text)
      continue;
    if (std::optional<std::string> token = tokenFromTeaConfigText(*text, host))
      return *token;
  }
  return "";
}

}  // namespace tolvar
