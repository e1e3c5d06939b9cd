#include "output/file_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(WriteFileAtomicallyTest, CreatesAndReplacesWholeFiles) {
  TempDir dir;
  const auto path = dir / "results.txt";
  WriteFileAtomically(path, "a longer first text\r\n");
  EXPECT_EQ(ReadFile(path), "a longer first text\r\n");
  WriteFileAtomically(path, "short");
  EXPECT_EQ(ReadFile(path), "short");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"results.txt"});
}

TEST(WriteFileAtomicallyTest, DirectoryInThePlaceOfTheFileIsReported) {
  TempDir dir;
  const auto path = dir / "results.txt";
  std::filesystem::create_directory(path);
  try {
    WriteFileAtomically(path, "text");
    FAIL() << "no error";
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.path(), path);
    EXPECT_EQ(error.reason(), "Is a directory");
    EXPECT_NE(std::string(error.what()).find("results.txt\": Is a directory"),
              std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"results.txt"});
}

TEST(WriteFileAtomicallyTest, MissingDirectoryIsReported) {
  TempDir dir;
  EXPECT_THROW(WriteFileAtomically(dir / "gone" / "results.txt", "text"),
               FileWriteError);
}

// Writes stop with EFBIG beyond the file-size limit, which holds even for
// root: a stand-in for a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  void (*previous_signal_)(int);
};

TEST(WriteFileAtomicallyTest, FailedWriteLeavesTheOlderFileAndNoTemporary) {
  TempDir dir;
  const auto path = dir / "results.txt";
  const std::string older(5000, 'o');
  WriteFile(path, older);
  {
    FileSizeLimit limit(1000);
    try {
      WriteFileAtomically(path, std::string(100000, 'n'));
      FAIL() << "no error";
    } catch (const FileWriteError& error) {
      EXPECT_EQ(error.reason(), "File too large");
    }
  }
  EXPECT_EQ(ReadFile(path), older);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"results.txt"});
}

TEST(WriteFileAtomicallyTest, LeftoverTemporaryFilesAreNotReused) {
  TempDir dir;
  const auto path = dir / "results.txt";
  WriteFile(dir / ".results.txt.tmp0", "left by a crash");
  WriteFileAtomically(path, "new");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ReadFile(dir / ".results.txt.tmp0"), "left by a crash");
}

}  // namespace
}  // namespace pkhsim
