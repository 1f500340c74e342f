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
  // Writes bytes as write() does, but a pipe may take the very pages they lie in,
  // without a copy, and read them after this returns. True when it took some: the
  // caller must then never change that memory nor let an allocator hand it out
  // again (unmapping it is fine, as the pipe holds the pages themselves).
  virtual bool writeByReference(std::string_view bytes) {
    write(bytes);
    return false;
  }
  // The first write that failed, if any: output after it is incomplete, and the
  // invocation must not end as a success.
  const Failure& failure() const { return failure_; }

 protected:
  // Keeps the first failure; later ones say nothing new.
  void fail(Error error) {
    if (!failure_)
      failure_ = std::move(error);
  }

 private:
  Failure failure_;
};

// Unbuffered writes to a file descriptor. A failed write is remembered as
// "write /dev/stdout: no space left on device", and the writes after it are
// dropped. A descriptor in non-blocking mode is waited for, never skipped. A
// closed pipe ends the process through SIGPIPE while its default action is in
// force; with SIGPIPE ignored it is the failure "broken pipe". On Linux, the write
// end of a pipe takes writeByReference's pages with vmsplice, under the same rules.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;
  bool writeByReference(std::string_view bytes) override;

 private:
  // Whether fd_ is a pipe that vmsplice can give pages to; asked once.
  bool splices();
  void failWith(int error);

  enum class Kind { Unknown, Pipe, Other };
  int fd_;
  Kind kind_ = Kind::Unknown;
  bool nonBlocking_ = false;
};

// Puts /dev/null, read-only, on each of descriptors 0-2 that is closed, so that no
// file opened later takes its number and receives what was meant for the stream.
// To run first thing, before anything opens a file.
void occupyClosedStandardFds();

// Where fd is a pipe, asks the system to let it hold 1 MiB, so that a reader
// such as `less` takes a big log in few large steps rather than 64 KiB at a time.
// A refusal (a user over the system's pipe quota) and other systems change nothing.
void enlargePipe(int fd);

// The C library's text for an errno value, lower-case first as Go prints it:
// "no space left on device", "broken pipe".
std::string errnoText(int error);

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
