/*
 * Checks that ReadRegularFile returns a file's full contents up to and including a size limit, and
 * that ReadRegularFile and OpenRegularFile refuse everything else with a ReadError. The refusals
 * are checked by both the error's problem code and its text, since callers can use either.
 */
#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/support/temp_dir.h"

namespace pkhsim::platform {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ReadRegularFileTest, TheLimitIsTheLargestSizeTaken) {
  const TempDir dir;
  // The limit is inclusive: 5 bytes pass a limit of 5 and 6 do not, and a limit of 0 still takes
  // an empty file.
  const struct {
    std::size_t size;
    std::size_t limit;
    bool taken;
  } cases[] = {
      {0, 0, true},
      {1, 0, false},
      {5, 5, true},
      {6, 5, false},
      {1 << 16, 1 << 16, true},
      {(1 << 16) + 1, 1 << 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " +
                 std::to_string(c.limit));
    const std::string contents(c.size, 'x');
    WriteFile(dir / "file", contents);
    if (c.taken) {
      EXPECT_EQ(ReadRegularFile(dir / "file", c.limit), contents);
      continue;
    }
    // Caught by hand because EXPECT_THROW would not give access to the error's problem and text.
    try {
      ReadRegularFile(dir / "file", c.limit);
      ADD_FAILURE() << "read a file over the limit";
    } catch (const ReadError& error) {
      EXPECT_EQ(error.problem(), ReadError::Problem::kTooLarge);
      EXPECT_EQ(std::string(error.what()),
                "larger than " + std::to_string(c.limit) + " bytes");
    }
  }
}

TEST(ReadRegularFileTest, TakesWhatTheFileHoldsWhateverTheLimit) {
  // A limit far beyond any memory costs a small file nothing.
  const TempDir dir;
  WriteFile(dir / "file", "abc");
  // The shift starts from a size_t because 1 << 60 would overflow an int.
  EXPECT_EQ(ReadRegularFile(dir / "file", std::size_t{1} << 60), "abc");
  // A file that says it is empty and then holds more (as /proc's files do)
  // is read whole, within the limit, and refused past it.
  const std::string status = ReadRegularFile("/proc/self/status", 1 << 20);
  // rfind from position 0 can match only at the start, so this asks whether the text begins with
  // "Name:".
  EXPECT_EQ(status.rfind("Name:", 0), 0u) << status.substr(0, 40);
  EXPECT_GT(status.size(), 100u);
  // The file was just seen to hold over 100 bytes, so a limit of 10 is surely exceeded.
  EXPECT_THROW(ReadRegularFile("/proc/self/status", 10), ReadError);
}

TEST(ReadRegularFileTest, OnlyRegularFilesAreOpened) {
  const TempDir dir;
  // A wrong kind of file is named in the reason, while a path that cannot be opened carries the
  // system's own message.
  const struct {
    std::string path;
    ReadError::Problem problem;
    std::string reason;
  } cases[] = {
      {dir.path().string(), ReadError::Problem::kNotRegular,
       "not a regular file but a directory"},
      {"/dev/null", ReadError::Problem::kNotRegular,
       "not a regular file but a character device"},
      {(dir / "missing").string(), ReadError::Problem::kSystem,
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      OpenRegularFile(c.path);
      ADD_FAILURE() << "opened";
    } catch (const ReadError& error) {
      EXPECT_EQ(error.problem(), c.problem);
      EXPECT_EQ(std::string(error.what()), c.reason);
    }
  }
}

}  // namespace
}  // namespace pkhsim::platform
