/*
 * Keeps descriptors 0 to 2 occupied, and buffers standard output while remembering its first
 * error. Bytes gather between pbase and pptr until a full buffer, a flush, Close or the destructor
 * sends them through Drain. Drain empties the buffer even on failure, and error_ is not reset, so
 * later flushes fail too.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pkhsim::platform {

void GuardStandardDescriptors() {
  // Upwards, because open returns the lowest free number: with 0 and 1 closed, the first open
  // takes 0 and the next takes 1.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    }
  }
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

StandardOutputBuffer::StandardOutputBuffer() {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

StandardOutputBuffer::~StandardOutputBuffer() {
  if (!closed_) Drain();
}

bool StandardOutputBuffer::Drain() {
  const char* next = pbase();
  const char* const end = pptr();
  // After a failure the rest is dropped: the output is lost either way,
  // and a full disk would fail every further write the same way.
  while (error_ == 0 && next < end) {
    const ssize_t written =
        ::write(STDOUT_FILENO, next, static_cast<std::size_t>(end - next));
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno != 0 ? errno : EIO;
    } else if (written == 0) {
      error_ = EIO;
    } else {
      // A write may take only part: 4096 of 65536 bytes leaves 61440 for the next turn.
      next += written;
    }
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type byte) {
  if (!Drain()) return traits_type::eof();
  // Without a byte to store this is only a flush, and success must not look like eof.
  if (traits_type::eq_int_type(byte, traits_type::eof())) {
    return traits_type::not_eof(byte);
  }
  *pptr() = traits_type::to_char_type(byte);
  pbump(1);
  return byte;
}

std::streamsize StandardOutputBuffer::xsputn(const char* text,
                                             std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    if (pptr() == epptr() && !Drain()) return done;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize part = count - done < room ? count - done : room;
    std::memcpy(pptr(), text + done, static_cast<std::size_t>(part));
    pbump(static_cast<int>(part));
    done += part;
  }
  return done;
}

int StandardOutputBuffer::sync() { return Drain() ? 0 : -1; }

int StandardOutputBuffer::Close() {
  Drain();
  if (!closed_) {
    closed_ = true;
    // On Linux an interrupted close has already released the descriptor, so EINTR is not counted
    // as a failure.
    if (::close(STDOUT_FILENO) != 0 && error_ == 0 && errno != EINTR) {
      error_ = errno != 0 ? errno : EIO;
    }
  }
  return error_;
}

}  // namespace pkhsim::platform
