// A byte buffer in large blocks for the logs read from child processes.
#include "chunked_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace tolvar {
namespace {

// Large blocks are aligned to the size of a huge page, so that on Linux the kernel
// can back them with huge pages: a 256 MiB log then costs a few hundred page faults
// instead of some 65,000, which is most of the CPU time spent reading it.
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

ChunkedBuffer::Block ChunkedBuffer::newBlock(size_t capacity) {
  const std::align_val_t alignment{capacity >= kHugePage ? kHugePage : 64};
  // Left uninitialised on purpose: pages are only made resident once filled.
  char* p = static_cast<char*>(::operator new[](capacity, alignment));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (capacity >= kHugePage)
    ::madvise(p, capacity, MADV_HUGEPAGE);  // a hint; without it, normal pages
#endif
  return Block{std::unique_ptr<char[], BlockFree>(p, BlockFree{alignment}), capacity, 0};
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

void ChunkedBuffer::releaseSpare() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (blocks_.empty() || blocks_.back().capacity < kHugePage)
    return;
  const Block& last = blocks_.back();
  const size_t page = 4096;
  const size_t keep = (last.used + page - 1) / page * page;
  if (keep < last.capacity)
    ::madvise(last.data.get() + keep, last.capacity - keep, MADV_DONTNEED);
#endif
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
