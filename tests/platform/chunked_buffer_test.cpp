#include "chunked_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tolvar {
namespace {

// Writes each piece as a separate record, to see how the buffer hands them out.
class RecordingWriter : public Writer {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

std::string numbered(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

TEST(ChunkedBuffer, KeepsBytesInOrderAcrossBlockBoundaries) {
  // Sizes around the first blocks' edges and well past the largest block.
  for (size_t size :
       {size_t{0}, size_t{1}, ChunkedBuffer::kFirstBlock - 1, ChunkedBuffer::kFirstBlock,
        ChunkedBuffer::kFirstBlock + 1, 3 * ChunkedBuffer::kMaxBlock + 12345}) {
    const std::string bytes = numbered(size);
    ChunkedBuffer appended;
    // Uneven appends, so some straddle two blocks.
    for (size_t at = 0; at < size;) {
      const size_t n = std::min<size_t>(size - at, 1 + (at % 100003));
      appended.append(std::string_view(bytes).substr(at, n));
      at += n;
    }
    ChunkedBuffer filled;
    for (size_t at = 0; at < size;) {
      auto [into, room] = filled.tail();
      ASSERT_GE(room, 1u);
      const size_t n = std::min(room, std::min<size_t>(size - at, 70000));
      std::copy_n(bytes.data() + at, n, into);
      filled.commit(n);
      at += n;
    }
    for (ChunkedBuffer* b : {&appended, &filled}) {
      EXPECT_EQ(b->size(), size);
      EXPECT_EQ(b->empty(), size == 0);
      EXPECT_TRUE(b->str() == bytes) << size;
      RecordingWriter out;
      b->writeTo(out);
      std::string joined;
      for (const std::string& w : out.writes) {
        EXPECT_FALSE(w.empty());
        EXPECT_LE(w.size(), ChunkedBuffer::kMaxBlock);
        joined += w;
      }
      EXPECT_TRUE(joined == bytes) << size;
    }
  }
}

}  // namespace
}  // namespace tolvar
