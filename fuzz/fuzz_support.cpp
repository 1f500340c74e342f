#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzz {

std::vector<std::string> splitWords(const uint8_t* data, size_t size, char separator) {
  std::vector<std::string> words;
  if (size == 0)
    return words;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == separator) {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  words.push_back(word);
  return words;
}

void isolateEnvironment() {
  ::unsetenv("FORGEJO_TOKEN");
  static std::string home = "/tmp/tolvar-fuzz-home-XXXXXX";
  if (::mkdtemp(home.data()) == nullptr)
    std::abort();
  ::setenv("HOME", home.c_str(), 1);
  // Nothing writes into it, so an empty directory is all there is to remove.
  std::atexit([] { ::rmdir(home.c_str()); });
}

}  // namespace fuzz
