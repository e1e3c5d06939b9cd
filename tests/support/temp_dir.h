#ifndef PKHSIM_TESTS_SUPPORT_TEMP_DIR_H_
#define PKHSIM_TESTS_SUPPORT_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace pkhsim::testing_support {

// A fresh empty directory, removed with everything in it at scope end.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "pkhsim-test-";
    if (info != nullptr) {
      name += std::string(info->test_suite_name()) + "-" + info->name();
    }
    // Parameterised tests have slashes in their names.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    for (int i = 0;; ++i) {
      path_ = std::filesystem::temp_directory_path() /
              (name + "-" + std::to_string(i));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

  // The names of the entries directly inside, hidden ones included.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of `text`, each ended by CR LF (the last one too).
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

inline void WriteFile(const std::filesystem::path& path,
                      const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_TEMP_DIR_H_
