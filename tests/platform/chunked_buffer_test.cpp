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

// Fills the buffer as the child-output reader does: prepare, then read into it.
void fillLikeAReader(ChunkedBuffer& b, const std::string& bytes, size_t batch) {
  for (size_t at = 0; at < bytes.size();) {
    auto [into, room] = b.tail();
    const size_t n = std::min({room, bytes.size() - at, batch});
    b.prepareTail(n);
    std::copy_n(bytes.data() + at, n, into);
    b.commit(n);
    at += n;
  }
}

TEST(ChunkedBuffer, PreparingTheTailKeepsTheBytesBeforeIt) {
  // Odd batch sizes put the tail mid-page, where preparing starts at the page's
  // beginning; bytes already filled there must survive.
  for (size_t batch : {size_t{1}, size_t{4095}, size_t{70001}, ChunkedBuffer::kMaxBlock}) {
    const std::string bytes = numbered(batch == 1 ? 20000 : 2 * ChunkedBuffer::kMaxBlock + 777);
    ChunkedBuffer b;
    fillLikeAReader(b, bytes, batch);
    EXPECT_TRUE(b.str() == bytes) << batch;
  }
  ChunkedBuffer none;
  none.prepareTail(0);  // before any block: nothing to do
  EXPECT_TRUE(none.empty());
}

TEST(ChunkedBuffer, ReuseHandsADeadBuffersBlocksToTheNextOne) {
  const std::string first = numbered(3 * ChunkedBuffer::kMaxBlock);
  const std::string second(ChunkedBuffer::kMaxBlock + 5, 'x');
  ChunkedBuffer::Reuse reuse;
  std::vector<std::string_view> firstPieces;
  {
    ChunkedBuffer b;
    fillLikeAReader(b, first, 65536);
    firstPieces = b.pieces();
    EXPECT_EQ(reuse.keptBytes(), 0u);
  }
  const size_t kept = reuse.keptBytes();
  EXPECT_GE(kept, first.size());
  {
    ChunkedBuffer b;
    fillLikeAReader(b, second, 65536);
    EXPECT_TRUE(b.str() == second);  // nothing of the earlier bytes shows through
    const std::vector<std::string_view> pieces = b.pieces();
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().data(), firstPieces.front().data());
    EXPECT_LT(reuse.keptBytes(), kept);
  }
  EXPECT_EQ(reuse.keptBytes(), kept);

  // A buffer moved from gives nothing twice; one assigned over gives its old blocks.
  ChunkedBuffer a;
  a.append(second);
  ChunkedBuffer moved(std::move(a));
  ChunkedBuffer c;
  c.append("old");
  c = std::move(moved);
  EXPECT_TRUE(c.str() == second);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
}

TEST(ChunkedBuffer, WithoutReuseBlocksAreFreed) {
  ChunkedBuffer::Reuse outer;
  {
    ChunkedBuffer::Reuse inner;
    ChunkedBuffer b;
    b.append(numbered(100));
    // b dies before inner: its block goes to inner and is freed with it.
  }
  EXPECT_EQ(outer.keptBytes(), 0u);
  {
    ChunkedBuffer b;
    b.append(numbered(100));
  }
  EXPECT_EQ(outer.keptBytes(), ChunkedBuffer::kFirstBlock);
}

}  // namespace
}  // namespace tolvar
