#include "chunked_buffer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace tolvar {
namespace {

// Writes each piece as a separate record, to see how the buffer hands them out;
// when it says so, it keeps a reference to the bytes, as a pipe does.
class RecordingWriter : public Writer {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  bool writeByReference(std::string_view bytes) override {
    write(bytes);
    return keepsReferences;
  }
  std::vector<std::string> writes;
  bool keepsReferences = false;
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

TEST(ChunkedBuffer, TakenFromTheFrontItShrinksBlockByBlock) {
  const std::string bytes = numbered(2 * ChunkedBuffer::kMaxBlock + 999);
  ChunkedBuffer b;
  fillLikeAReader(b, bytes, 65536);
  std::string taken;
  size_t blocks = 0;
  {
    ChunkedBuffer::Reuse reuse;
    while (!b.empty()) {
      const size_t before = b.size();
      const std::string_view front = b.front();
      ASSERT_FALSE(front.empty());
      taken.append(front);
      b.dropFront();
      EXPECT_EQ(b.size(), before - front.size());
      ++blocks;
    }
    EXPECT_GE(reuse.keptBytes(), bytes.size());  // intact blocks, ready for the next buffer
  }
  EXPECT_TRUE(taken == bytes);
  EXPECT_GT(blocks, 2u);
  EXPECT_TRUE(b.pieces().empty());
  b.append("after");  // an emptied buffer is a buffer like any other
  EXPECT_EQ(b.str(), "after");
}

TEST(ChunkedBuffer, ALentBlockTakesNoMoreBytesAndIsNeverReused) {
  ChunkedBuffer::Reuse reuse;
  {
    ChunkedBuffer b;
    b.append("first");
    RecordingWriter pipe;
    pipe.keepsReferences = true;
    b.writeTo(pipe);
    b.append("second");  // into a block of its own: the lent one stays as it was read
    EXPECT_EQ(b.pieces().size(), 2u);
    EXPECT_EQ(b.str(), "firstsecond");
  }
  // The lent block is gone; only the second (twice the first's size) came back.
  EXPECT_EQ(reuse.keptBytes(), 2 * ChunkedBuffer::kFirstBlock);
  {
    ChunkedBuffer b;
    b.append("copied");
    RecordingWriter file;
    b.writeTo(file);
    EXPECT_EQ(file.writes, std::vector<std::string>{"copied"});
  }
  // A block only copied from comes back.
  EXPECT_EQ(reuse.keptBytes(), 3 * ChunkedBuffer::kFirstBlock);
}

#ifdef F_SETPIPE_SZ
// The fault the rule keeps away: a pipe still holding a log's pages while the next
// log is read into memory. The reader must get the first log as it was.
TEST(ChunkedBuffer, APipeStillHoldingABuffersPagesReadsThemUnchanged) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const size_t size = 3 * ChunkedBuffer::kFirstBlock;
  if (::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) < static_cast<int>(size))
    GTEST_SKIP() << "no pipe large enough for the test";
  const std::string first = numbered(size);
  {
    ChunkedBuffer::Reuse reuse;
    {
      ChunkedBuffer b;
      fillLikeAReader(b, first, 65536);
      FdWriter out(fds[1]);
      b.writeTo(out);  // all of it waits in the pipe, unread
      ASSERT_FALSE(out.failure());
    }
    ChunkedBuffer next;
    fillLikeAReader(next, std::string(size, 'x'), 65536);
  }
  ::close(fds[1]);
  std::string received;
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    received.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(received.size(), first.size());
  EXPECT_TRUE(received == first);
}
#endif

}  // namespace
}  // namespace tolvar
