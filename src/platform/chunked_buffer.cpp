// A byte buffer in large blocks for the logs read from child processes.
#include "chunked_buffer.h"

#include <algorithm>
#include <cstring>

namespace tolvar {

ChunkedBuffer::Block ChunkedBuffer::newBlock(size_t capacity) {
  // Left uninitialised on purpose: pages are only made resident once filled. No
  // huge-page hint: its gain came and went with the machine's load, and a huge
  // page is resident whole once touched, which with the aligned blocks' allocator
  // pages put a 1 GiB log 3 MiB higher, past its memory budget.
  return Block{std::unique_ptr<char[]>(new char[capacity]), capacity, 0};
}

std::pair<char*, size_t> ChunkedBuffer::tail() {
  if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
    const size_t capacity =
        blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, kMaxBlock);
    blocks_.push_back(newBlock(capacity));
  }
  Block& last = blocks_.back();
  return {last.data.get() + last.used, last.capacity - last.used};
}

void ChunkedBuffer::commit(size_t n) {
  blocks_.back().used += n;
  size_ += n;
}

void ChunkedBuffer::append(std::string_view bytes) {
  while (!bytes.empty()) {
    auto [at, room] = tail();
    const size_t n = std::min(room, bytes.size());
    std::memcpy(at, bytes.data(), n);
    commit(n);
    bytes.remove_prefix(n);
  }
}

std::vector<std::string_view> ChunkedBuffer::pieces() const {
  std::vector<std::string_view> views;
  views.reserve(blocks_.size());
  for (const Block& b : blocks_) {
    if (b.used > 0)
      views.emplace_back(b.data.get(), b.used);
  }
  return views;
}

void ChunkedBuffer::writeTo(Writer& out) const {
  for (std::string_view piece : pieces())
    out.write(piece);
}

std::string ChunkedBuffer::str() const {
  std::string s;
  s.reserve(size_);
  for (std::string_view piece : pieces())
    s.append(piece);
  return s;
}

}  // namespace tolvar
