#ifndef PKHSIM_CLI_PROGRESS_LINE_H_
#define PKHSIM_CLI_PROGRESS_LINE_H_

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace pkhsim::cli {

// A progress line on stderr, rewritten in place: shown only once the work
// has taken a second, at most ten times a second. The caller shows it only
// on a terminal.
class ProgressLine {
 public:
  // Whether to write the line now; if so, Write must follow.
  bool Due() {
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) ||
        (shown_ && now - last_ < std::chrono::milliseconds(100))) {
      return false;
    }
    last_ = now;
    return true;
  }

  void Write(const std::string& text) {
    std::fprintf(stderr, "\r%s ", text.c_str());
    width_ = std::max(width_, static_cast<int>(text.size()) + 1);
    shown_ = true;
  }

  // Seconds since the work began.
  double Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }

  // Removes the line, so that what is printed next starts on a clean one.
  void Clear() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", width_, "");
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
  bool shown_ = false;
  int width_ = 0;
};

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_PROGRESS_LINE_H_
