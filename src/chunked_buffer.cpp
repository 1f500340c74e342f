// Placeholder until the buffer lands.
#include "chunked_buffer.h"

namespace tolvar {
void ChunkedBuffer::append(std::string_view) {}
std::pair<char*, size_t> ChunkedBuffer::tail() {
  return {nullptr, 0};
}
void ChunkedBuffer::commit(size_t) {}
std::vector<std::string_view> ChunkedBuffer::pieces() const {
  return {};
}
void ChunkedBuffer::writeTo(Writer&) const {}
std::string ChunkedBuffer::str() const {
  return "";
}
}  // namespace tolvar
