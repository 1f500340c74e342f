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
// touched, so it costs address space but no resident memory.
class ChunkedBuffer {
 public:
  // The first block is small so that short outputs stay cheap.
  static constexpr size_t kFirstBlock = size_t{64} << 10;
  // Blocks stop growing here, which bounds the unused tail.
  static constexpr size_t kMaxBlock = size_t{4} << 20;

  ChunkedBuffer() = default;
  ChunkedBuffer(ChunkedBuffer&&) noexcept = default;
  ChunkedBuffer& operator=(ChunkedBuffer&&) noexcept = default;

  // Copies bytes onto the end.
  void append(std::string_view bytes);
  // Free space at the end to read into directly; at least one byte.
  std::pair<char*, size_t> tail();
  // Marks n bytes of the last tail() as filled; n is at most its size.
  void commit(size_t n);

  // Number of bytes held.
  size_t size() const { return size_; }
  // Whether no byte is held.
  bool empty() const { return size_ == 0; }
  // The blocks in order, each a view of its filled bytes; none is empty.
  std::vector<std::string_view> pieces() const;
  // Writes every block with one write each, in order.
  void writeTo(Writer& out) const;
  // A contiguous copy, for small buffers and tests.
  std::string str() const;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    size_t used = 0;
  };
  // A new block of the given size, not initialised.
  static Block newBlock(size_t capacity);
  std::vector<Block> blocks_;
  size_t size_ = 0;
};

}  // namespace tolvar
