#pragma once

#include <cstdint>

namespace tolvar {

// Milliseconds on a clock that never goes back.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() = 0;
};

// A moment on a clock by which some work must be done.
class Deadline {
 public:
  // The moment ms milliseconds from now.
  static Deadline in(Clock& clock, int64_t ms) { return Deadline(clock, clock.nowMs() + ms); }

  // Milliseconds until the moment; 0 once it has come.
  int64_t leftMs() const {
    const int64_t left = atMs_ - clock_->nowMs();
    return left > 0 ? left : 0;
  }
  bool passed() const { return leftMs() == 0; }

 private:
  Deadline(Clock& clock, int64_t atMs) : clock_(&clock), atMs_(atMs) {}

  Clock* clock_;
  int64_t atMs_;
};

}  // namespace tolvar
