#pragma once

#include <string>
#include <string_view>

namespace tolvar {

// Where output goes. Every write reaches its destination before write returns,
// so stdout and stderr interleave correctly on a shared terminal.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void write(std::string_view bytes) = 0;
};

// Unbuffered writes to a file descriptor. Failed writes are ignored; a closed
// pipe ends the process through SIGPIPE, whose default action stays in force.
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
