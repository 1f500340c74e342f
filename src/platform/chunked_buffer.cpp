// A byte buffer in large blocks for the logs read from child processes.
#include "chunked_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace tolvar {
namespace {

// Blocks this large are aligned to a huge page, so that on Linux the kernel can
// back them with huge pages: a 256 MiB log then costs some 3,000 page faults
// instead of 78,000, the bulk of the time spent reading it. A huge page is
// resident whole once touched, which puts at most 2 MiB per buffer on the peak.
constexpr size_t kHugePage = size_t{2} << 20;

// The Reuse in force, null when none.
ChunkedBuffer::Reuse* gReuse = nullptr;

size_t pageSize() {
  static const size_t kSize = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return kSize;
}

// A fresh mapping; one of kHugePage or more starts on a huge page boundary. Its
// pages are only made resident once filled.
char* mapBlock(size_t capacity) {
  const size_t align = capacity >= kHugePage ? kHugePage : 0;
  const size_t span = capacity + align;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    throw std::bad_alloc();
  char* at = static_cast<char*>(mapped);
  if (align != 0) {
    char* aligned = at + ((align - (reinterpret_cast<uintptr_t>(at) & (align - 1))) & (align - 1));
    if (aligned != at)
      ::munmap(at, static_cast<size_t>(aligned - at));
    if (char* end = aligned + capacity; end != at + span)
      ::munmap(end, static_cast<size_t>(at + span - end));
    at = aligned;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::madvise(at, capacity, MADV_HUGEPAGE);  // a hint; without it, normal pages
#endif
  }
  return at;
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// Cleared once the kernel says it has no MADV_POPULATE_WRITE (before Linux 5.14).
bool gPopulateWorks = true;
#endif

}  // namespace

void ChunkedBuffer::BlockFree::operator()(char* p) const {
  ::munmap(p, capacity);
}

ChunkedBuffer::Block ChunkedBuffer::newBlock(size_t capacity) {
  if (gReuse != nullptr) {
    std::vector<Block>& kept = gReuse->kept_;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (it->capacity == capacity) {
        Block b = std::move(*it);
        kept.erase(std::next(it).base());
        b.used = 0;
        return b;
      }
    }
  }
  return Block{std::unique_ptr<char[], BlockFree>(mapBlock(capacity), BlockFree{capacity}),
               capacity, 0, false};
}

// A block not kept is unmapped here, as its owner dies. A lent block's pages stay
// with the pipe until its reader has them: unmapping takes only our hold on them.
void ChunkedBuffer::giveBack(Block block) {
  if (gReuse != nullptr && !block.lent)
    gReuse->kept_.push_back(std::move(block));
}

void ChunkedBuffer::release() {
  for (Block& b : blocks_)
    giveBack(std::move(b));
  blocks_.clear();
  size_ = 0;
}

ChunkedBuffer::ChunkedBuffer(ChunkedBuffer&& other) noexcept
    : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {
  other.blocks_.clear();
}

ChunkedBuffer& ChunkedBuffer::operator=(ChunkedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    blocks_ = std::move(other.blocks_);
    size_ = std::exchange(other.size_, 0);
    other.blocks_.clear();
  }
  return *this;
}

ChunkedBuffer::~ChunkedBuffer() {
  release();
}

std::pair<char*, size_t> ChunkedBuffer::tail() {
  if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity || blocks_.back().lent) {
    const size_t capacity =
        blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, kMaxBlock);
    blocks_.push_back(newBlock(capacity));
  }
  Block& last = blocks_.back();
  return {last.data.get() + last.used, last.capacity - last.used};
}

// Left to read(), the kernel would fault and zero each page while holding the
// pipe's lock, and the writer (zstd with a big log) would stall on it. One
// MADV_POPULATE_WRITE does the whole batch in a single call; where the kernel
// lacks it, touching each page does the same one fault at a time.
void ChunkedBuffer::prepareTail(size_t n) {
  if (n == 0 || blocks_.empty())
    return;
  Block& last = blocks_.back();
  char* at = last.data.get() + last.used;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (gPopulateWorks) {
    // The first page may hold bytes already filled: populating never changes
    // what a page holds.
    const size_t page = pageSize();
    char* from = at - (reinterpret_cast<uintptr_t>(at) & (uintptr_t{page} - 1));
    if (::madvise(from, static_cast<size_t>(at + n - from), MADV_POPULATE_WRITE) == 0)
      return;
    if (errno == EINVAL)
      gPopulateWorks = false;
  }
#endif
  volatile char* p = at;
  const size_t page = pageSize();
  for (size_t i = 0; i < n; i += page)
    p[i] = 0;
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

std::string_view ChunkedBuffer::front() const {
  const Block& b = blocks_.front();
  return {b.data.get(), b.used};
}

void ChunkedBuffer::dropFront() {
  size_ -= blocks_.front().used;
  giveBack(std::move(blocks_.front()));
  blocks_.erase(blocks_.begin());
}

void ChunkedBuffer::writeTo(Writer& out) {
  for (Block& b : blocks_) {
    if (b.used > 0 && out.writeByReference({b.data.get(), b.used}))
      b.lent = true;
  }
}

std::string ChunkedBuffer::str() const {
  std::string s;
  s.reserve(size_);
  for (std::string_view piece : pieces())
    s.append(piece);
  return s;
}

ChunkedBuffer::Reuse::Reuse() : outer_(gReuse) {
  gReuse = this;
}

ChunkedBuffer::Reuse::~Reuse() {
  gReuse = outer_;
}

size_t ChunkedBuffer::Reuse::keptBytes() const {
  size_t n = 0;
  for (const Block& b : kept_)
    n += b.capacity;
  return n;
}

}  // namespace tolvar
