#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "error.h"

namespace tolvar {

// Where output goes. Every write reaches its destination before write returns,
// so stdout and stderr interleave correctly on a shared terminal.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of bytes, or remembers why it could not.
  virtual void write(std::string_view bytes) = 0;
  // The first write that failed, if any: output after it is incomplete, and the
  // invocation must not end as a success.
  const Status& failure() const { return failure_; }

 protected:
  // Keeps the first failure; later ones say nothing new.
  void fail(Error error) {
    if (!failure_)
      failure_ = std::move(error);
  }

 private:
  Status failure_;
};

// Unbuffered writes to a file descriptor. A failed write is remembered, and the
// writes after it are dropped; a closed pipe ends the process through SIGPIPE,
// whose default action stays in force.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

// Collects everything written, for tests and for callers that need the text.
class StringWriter : public Writer {
 public:
  void write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace tolvar
