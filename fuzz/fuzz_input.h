#ifndef PKHSIM_FUZZ_FUZZ_INPUT_H_
#define PKHSIM_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pkhsim::fuzz {

// Takes typed values off the front of a fuzzer's input; zeros once it runs
// out, so every input is usable.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  template <typename T>
  T Take() {
    T value{};
    const std::size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
    if (n > 0) std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }

  bool empty() const { return size_ == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace pkhsim::fuzz

#endif  // PKHSIM_FUZZ_FUZZ_INPUT_H_
