#ifndef PKHSIM_PLATFORM_FILE_DESCRIPTOR_H_
#define PKHSIM_PLATFORM_FILE_DESCRIPTOR_H_

namespace pkhsim::platform {

// An open file descriptor of the system, owned: closed when it is destroyed
// or replaced. -1 holds none.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Closes now, reporting the system's error number (0 for none, and when
  // none is held).
  int Close() noexcept;

 private:
  int fd_;
};

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_FILE_DESCRIPTOR_H_
