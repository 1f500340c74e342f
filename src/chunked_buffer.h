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
class ChunkedBuffer {
 public:
  ChunkedBuffer() = default;
  ChunkedBuffer(ChunkedBuffer&&) noexcept = default;
  ChunkedBuffer& operator=(ChunkedBuffer&&) noexcept = default;

  void append(std::string_view bytes);
  // Free space at the end to read into directly; at least one byte.
  std::pair<char*, size_t> tail();
  // Marks n bytes of the last tail() as filled.
  void commit(size_t n);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The blocks in order, each a view of its filled bytes.
  std::vector<std::string_view> pieces() const;
  void writeTo(Writer& out) const;
  std::string str() const;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    size_t used = 0;
  };
  std::vector<Block> blocks_;
  size_t size_ = 0;
};

}  // namespace tolvar
