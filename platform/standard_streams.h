#ifndef PKHSIM_PLATFORM_STANDARD_STREAMS_H_
#define PKHSIM_PLATFORM_STANDARD_STREAMS_H_

#include <array>
#include <streambuf>

namespace pkhsim::platform {

// A standard stream that is closed when the program starts would make the
// next file opened take its number, and output meant for it would land in a
// results file. Each closed one is opened on /dev/null the wrong way round,
// so that using it fails as using a closed stream does. Call first in main.
void GuardStandardDescriptors();

// Whether standard error is a terminal, where a progress line can be
// redrawn in place.
bool StandardErrorIsTerminal();

// Standard output as a stream buffer that writes descriptor 1 itself and
// keeps the reason of its first failed write, which stdio forgets once a
// failure lies more than one buffer back (the reason of "write error" on a
// full disk). Install it before anything is written:
//   StandardOutputBuffer out; std::cout.rdbuf(&out);
// and call Close() last.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer();
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;
  ~StandardOutputBuffer() override;

  // Writes what is buffered and closes descriptor 1. Returns 0 when every
  // byte was written and the close succeeded, else the errno value of the
  // first failure (EIO when a failure gave none).
  int Close();

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  // Writes the buffered bytes; false once any write has failed.
  bool Drain();

  std::array<char, 1 << 16> buffer_;
  int error_ = 0;  // errno of the first failed write, 0 while none failed
  bool closed_ = false;
};

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_STANDARD_STREAMS_H_
