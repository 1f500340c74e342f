#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io.h"

namespace tolvar {

// Bytes held in a list of large blocks, so that a buffer of hundreds of MiB grows
// without doubling and copying, and is written out without a contiguous copy.
// Block sizes grow from kFirstBlock to kMaxBlock; unused block space is never
// touched, so it costs address space but no resident memory. Each block is a
// mapping of its own, so that giving one back returns its pages to the system at
// once, and a block whose pages a pipe may still read is never handed out again.
class ChunkedBuffer {
 public:
  // The first block is small so that short outputs stay cheap.
  static constexpr size_t kFirstBlock = size_t{64} << 10;
  // Blocks stop growing here, which bounds the unused tail.
  static constexpr size_t kMaxBlock = size_t{4} << 20;

  class Reuse;

  ChunkedBuffer() = default;
  ChunkedBuffer(ChunkedBuffer&& other) noexcept;
  ChunkedBuffer& operator=(ChunkedBuffer&& other) noexcept;
  // Gives the blocks to the Reuse in force, if any, except those lent to a pipe.
  ~ChunkedBuffer();

  // Copies bytes onto the end.
  void append(std::string_view bytes);
  // Free space at the end to read into directly; at least one byte.
  std::pair<char*, size_t> tail();
  // Makes the first n bytes of tail() resident in one step, before a read fills
  // them; n is at most its size.
  void prepareTail(size_t n);
  // Marks n bytes of the last tail() as filled; n is at most its size.
  void commit(size_t n);

  // Number of bytes held.
  size_t size() const { return size_; }
  // Whether no byte is held.
  bool empty() const { return size_ == 0; }
  // The blocks in order, each a view of its filled bytes; none is empty.
  std::vector<std::string_view> pieces() const;
  // The first of pieces(); the buffer must not be empty.
  std::string_view front() const;
  // Gives the first block back (to the Reuse in force, else to the system): for a
  // buffer taken piece by piece, whose memory then shrinks as it goes.
  void dropFront();
  // Writes every block by reference (Writer::writeByReference), one call each, in
  // order. A block the writer kept a reference to is lent from then on: it takes no
  // more bytes and is unmapped, never reused, when the buffer dies.
  void writeTo(Writer& out);
  // A contiguous copy, for small buffers and tests.
  std::string str() const;

 private:
  // Unmaps a block.
  struct BlockFree {
    size_t capacity = 0;
    void operator()(char* p) const;
  };
  struct Block {
    std::unique_ptr<char[], BlockFree> data;
    size_t capacity = 0;
    size_t used = 0;
    bool lent = false;  // a pipe may still read its pages
  };
  // A block of the given size, from the Reuse in force or newly mapped.
  static Block newBlock(size_t capacity);
  // Gives a block to the Reuse in force, or unmaps it.
  static void giveBack(Block block);
  void release();
  std::vector<Block> blocks_;
  size_t size_ = 0;
};

// While one lives, the blocks of buffers that die are kept, not freed, and new
// buffers take them first: a loop over many logs then pays for fresh pages (their
// faults and zeroing) once, for the largest log, rather than for every log, and a
// log's output fills the pages its compressed input has just left. One at a time,
// on the tool's one thread; the kept blocks are freed when it ends.
class ChunkedBuffer::Reuse {
 public:
  Reuse();
  ~Reuse();
  Reuse(const Reuse&) = delete;
  Reuse& operator=(const Reuse&) = delete;

  // Bytes of the blocks kept now, for tests.
  size_t keptBytes() const;

 private:
  friend class ChunkedBuffer;
  std::vector<Block> kept_;
  Reuse* outer_;
};

}  // namespace tolvar
