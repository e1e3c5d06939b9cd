#include "output/file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "pkhsim/stop_flag.h"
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
  // The second text is shorter, so an overwrite in place without truncation would leave the tail
  // of the first.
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
  // The signal is ignored before the limit drops: by default SIGXFSZ ends the process, whereas an
  // ignored one lets the write fail with EFBIG. Just the soft limit is lowered, so the destructor
  // can raise it again without privileges.
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the steps in reverse order. Both settings belong to the whole process, so the object
  // must live no longer than the write under test.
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
  // Written before the limit applies, since its 5000 bytes would not fit under 1000.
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

// The public door to the set: what a package writing its files calls.
TEST(WriteFilesTest, WritesEveryFileOrNoneAndNeverOverAnInput) {
  TempDir dir;
  WriteFile(dir / "data.csv", "experiment,block,cue,value\n");
  WriteFiles({{dir / "fit.csv", "one"}, {dir / "fit-predictions.csv", "two"}},
             {{dir / "data.csv", "the data file"}});
  EXPECT_EQ(ReadFile(dir / "fit.csv"), "one");
  EXPECT_EQ(ReadFile(dir / "fit-predictions.csv"), "two");

  try {
    WriteFiles({{dir / "fit.csv", "new"}, {dir / "data.csv", "over it"}},
               {{dir / "data.csv", "the data file"}});
    FAIL() << "no error";
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.path(), dir / "data.csv");
    EXPECT_NE(error.reason().find("the data file"), std::string::npos)
        << error.reason();
  }
  EXPECT_EQ(ReadFile(dir / "fit.csv"), "one");
  EXPECT_EQ(ReadFile(dir / "data.csv"), "experiment,block,cue,value\n");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"data.csv", "fit.csv",
                                                  "fit-predictions.csv"}));
}

TEST(FileSetTest, ALargeFileWrittenInPiecesIsWholeOrNotThere) {
  // Pieces of uneven sizes past several mebibytes, where the file's
  // writeback starts while it is still being written.
  std::string contents;
  for (int i = 0; contents.size() < (std::size_t{26} << 20); ++i) {
    contents += std::string((std::size_t{1} << 20) + 7 * i, "abcdefgh"[i % 8]);
  }
  TempDir dir;
  const auto path = dir / "sweep.csv";
  {
    FileSet files;
    FileSet::File& file = files.Open(path);
    for (std::size_t at = 0; at < contents.size(); at += 3 << 20) {
      file.Write(std::string_view(contents).substr(at, 3 << 20));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    files.Commit();
  }
  EXPECT_TRUE(ReadFile(path) == contents);

  // Cut short past the first writeback: the earlier file stays.
  {
    FileSizeLimit limit(std::size_t{20} << 20);
    FileSet files;
    FileSet::File& file = files.Open(path);
    EXPECT_THROW(
        {
          for (std::size_t at = 0; at < contents.size(); at += 3 << 20) {
            file.Write(std::string_view(contents).substr(at, 3 << 20));
          }
        },
        FileWriteError);
  }
  EXPECT_TRUE(ReadFile(path) == contents);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"sweep.csv"});
}

TEST(WriteFileAtomicallyTest, LeftoverTemporaryFilesNeverBlockAWrite) {
  TempDir dir;
  const auto path = dir / "results.txt";
  // What interrupted runs of any version may have left.
  std::set<std::string> leftovers;
  for (int i = 0; i < 1000; ++i) {
    leftovers.insert(".results.txt.tmp" + std::to_string(i));
  }
  for (const std::string& name : leftovers) WriteFile(dir / name, "left");
  WriteFileAtomically(path, "new");
  EXPECT_EQ(ReadFile(path), "new");
  leftovers.insert("results.txt");
  EXPECT_EQ(dir.Entries(), leftovers);
}

TEST(WriteFileAtomicallyTest, TheLongestNameAndTheLongestPathStillFit) {
  TempDir dir;
  // The name already fills NAME_MAX, so a temporary name formed by adding to it would be too long
  // for the file system.
  const std::string longest(NAME_MAX, 'n');
  WriteFileAtomically(dir / longest, "text");
  EXPECT_EQ(ReadFile(dir / longest), "text");

  // A path of PATH_MAX - 1 characters, the longest there is.
  std::filesystem::path deep = dir.path();
  // Characters left for one last name: PATH_MAX - 1 less the slash before it and the path so far.
  // The capture by reference makes each call see the current depth.
  const auto room = [&deep] { return PATH_MAX - 2 - deep.string().size(); };
  while (room() > NAME_MAX) {
    // Taking off 17 keeps 16 characters for the file name and one for its slash: with room for
    // 260, the directory gets 243 and room() becomes 16. Longer rests take full names of NAME_MAX
    // first.
    deep /= std::string(std::min<std::size_t>(NAME_MAX, room() - 17), 'd');
  }
  std::filesystem::create_directories(deep);
  const std::filesystem::path file = deep / std::string(room(), 'x');
  ASSERT_EQ(file.string().size(), PATH_MAX - 1u);
  WriteFileAtomically(file, "deep");
  EXPECT_EQ(ReadFile(file), "deep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deep),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(WriteFileAtomicallyTest, ALinkIsWrittenThroughToItsFinalTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir / "store");
  WriteFile(dir / "store" / "real.txt", "old");
  // results.txt -> hop -> store/real.txt, one link relative, one absolute.
  std::filesystem::create_symlink(dir / "store" / "real.txt", dir / "hop");
  std::filesystem::create_symlink("hop", dir / "results.txt");
  WriteFileAtomically(dir / "results.txt", "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "results.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "hop"));
  EXPECT_EQ(ReadFile(dir / "store" / "real.txt"), "new");
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{"hop", "results.txt", "store"}));
  // The count in store would reveal a temporary file left beside the final target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "store"),
                          std::filesystem::directory_iterator()),
            1);

  // A dangling link creates its target, as writing through it would.
  std::filesystem::create_symlink("store/made.txt", dir / "dangling");
  WriteFileAtomically(dir / "dangling", "made");
  EXPECT_EQ(ReadFile(dir / "store" / "made.txt"), "made");

  // A loop of links is an error naming the link.
  std::filesystem::create_symlink("loop2", dir / "loop1");
  std::filesystem::create_symlink("loop1", dir / "loop2");
  try {
    WriteFileAtomically(dir / "loop1", "never");
    FAIL() << "no error";
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.path(), dir / "loop1");
    EXPECT_EQ(error.reason(), "Too many levels of symbolic links");
  }
}

TEST(WriteFileAtomicallyTest, AReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  const auto path = dir / "results.txt";
  // None of these modes is the 0644 a new file gets under the umask set below, so a replacement
  // that just took that default would be noticed.
  for (const auto mode :
       {std::filesystem::perms(0640), std::filesystem::perms(0444),
        std::filesystem::perms(0604)}) {
    WriteFile(path, "old");
    std::filesystem::permissions(path, mode);
    if (::geteuid() != 0 && (mode & std::filesystem::perms::owner_write) ==
                                std::filesystem::perms::none) {
      continue;  // refused, as the next test shows
    }
    WriteFileAtomically(path, "new");
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    std::filesystem::remove(path);
  }
  // A new file gets the usual mode: what the umask leaves of 0666.
  const mode_t mask = ::umask(022);
  // The umask is process-wide: it is pinned to 022 so that 0666 gives 0644 whatever the user's
  // setting, then put back.
  WriteFileAtomically(path, "fresh");
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms(0644));
  ::umask(mask);
}

// The reason WriteFileAtomically gives for `path`; empty when it wrote.
std::string RefusalOf(const std::filesystem::path& path,
                      StreamTargets streams = StreamTargets::kWrittenInto) {
  try {
    WriteFileAtomically(path, "bytes", streams);
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.path(), path);
    return error.reason();
  }
  return "";
}

// What cannot be replaced by a file is written into when it is a stream (a
// FIFO, a character device) and refused otherwise; either way it stays what
// it was. Device nodes are made in the test's own folder (as root only).
TEST(FileSetTest, WhatIsNotAFileIsWrittenIntoOrRefused) {
  TempDir dir;
  // A FIFO takes the bytes as a stream, with its reader.
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::future<std::string> read =
      std::async(std::launch::async, [&fifo] { return ReadFile(fifo); });
  EXPECT_EQ(RefusalOf(fifo), "");
  EXPECT_EQ(read.get(), "bytes");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  // Refused without being opened where only a file will do.
  EXPECT_EQ(RefusalOf(fifo, StreamTargets::kRefused),
            "not a regular file but a FIFO");

  // A socket is no stream that can be opened.
  const auto socket = dir / "socket";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address),
      0);
  EXPECT_EQ(RefusalOf(socket),
            "not a regular file, a FIFO or a character device but a socket");
  EXPECT_TRUE(std::filesystem::is_socket(socket));
  ::close(fd);

  // The numbers of /dev/null and of the first loop device.
  const auto null = dir / "null";
  const auto block = dir / "block";
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) {
    GTEST_SKIP() << "device nodes need root";
  }
  EXPECT_EQ(RefusalOf(null), "");
  EXPECT_TRUE(std::filesystem::is_character_file(null));
  // Through a link too.
  std::filesystem::create_symlink("null", dir / "to-null");
  EXPECT_EQ(RefusalOf(dir / "to-null"), "");
  EXPECT_TRUE(std::filesystem::is_character_file(null));
  EXPECT_EQ(RefusalOf(null, StreamTargets::kRefused),
            "not a regular file but a character device");
  EXPECT_EQ(
      RefusalOf(block),
      "not a regular file, a FIFO or a character device but a block device");
  EXPECT_TRUE(std::filesystem::is_block_file(block));
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"block", "fifo", "null",
                                                  "socket", "to-null"}));
}

TEST(FileSetTest, AFifoWithoutAReaderIsWaitedForUntilStopped) {
  TempDir dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  StopFlag stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.RequestStop();
  });
  FileSet files(stop);
  try {
    files.Open(fifo);
    FAIL() << "no error";
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.reason(), "Interrupted system call");
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// The files of a set are put in place together or not at all: a failure
// while one is written, or while they are put in place, leaves every
// earlier file as it was and no new one.
TEST(FileSetTest, NoFileOfTheSetIsLeftWhenOneFails) {
  TempDir dir;
  WriteFile(dir / "a.txt", "older a");
  {
    FileSizeLimit limit(1000);
    FileSet files;
    files.Write(dir / "a.txt", "new a");
    files.Write(dir / "b.txt", "new b");
    try {
      files.Write(dir / "c.txt", std::string(5000, 'c'));
      FAIL() << "no error";
    } catch (const FileWriteError& error) {
      EXPECT_EQ(error.path(), dir / "c.txt");
      EXPECT_EQ(error.reason(), "File too large");
    }
    EXPECT_EQ(ReadFile(dir / "a.txt"), "older a");
  }
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"a.txt"});
  EXPECT_EQ(ReadFile(dir / "a.txt"), "older a");

  // The last file's place taken by a folder after it was begun: the files
  // put in place before it are taken back.
  {
    FileSet files;
    files.Write(dir / "a.txt", "new a");
    files.Write(dir / "b.txt", "new b");
    files.Write(dir / "c.txt", "new c");
    std::filesystem::create_directory(dir / "c.txt");
    try {
      files.Commit();
      FAIL() << "no error";
    } catch (const FileWriteError& error) {
      EXPECT_EQ(error.path(), dir / "c.txt");
      EXPECT_EQ(error.reason(), "Is a directory");
    }
  }
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "older a");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "c.txt"));

  // All in place once committed.
  std::filesystem::remove(dir / "c.txt");
  FileSet files;
  files.Write(dir / "a.txt", "new a");
  files.Write(dir / "b.txt", "new b");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "older a");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));
  files.Commit();
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new a");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "new b");
  EXPECT_EQ(files.paths(),
            (std::vector<std::filesystem::path>{dir / "a.txt", dir / "b.txt"}));
}

// By device and inode, not by name: through links, hard ones too.
TEST(FileSetTest, NoFileLandsOnAnInputOrOnAnotherOfTheSet) {
  TempDir dir;
  WriteFile(dir / "data.csv", "data");
  std::filesystem::create_symlink("data.csv", dir / "soft.csv");
  std::filesystem::create_hard_link(dir / "data.csv", dir / "hard.csv");
  FileSet files;
  files.Protect(dir / "data.csv", "the data file");
  // Nothing there: nothing to protect.
  files.Protect(dir / "missing.csv", "the data file");
  for (const char* name : {"data.csv", "soft.csv", "hard.csv"}) {
    SCOPED_TRACE(name);
    try {
      files.Open(dir / name);
      FAIL() << "no error";
    } catch (const FileWriteError& error) {
      EXPECT_EQ(error.reason(), "it is the data file \"" +
                                    (dir / "data.csv").string() +
                                    "\", which this command reads");
    }
  }
  files.Write(dir / "missing.csv", "made");
  files.Write(dir / "out.txt", "first");
  std::filesystem::create_symlink("out.txt", dir / "also.txt");
  try {
    files.Open(dir / "also.txt");
    FAIL() << "no error";
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.reason(), "it is \"" + (dir / "out.txt").string() +
                                  "\" too, which this command writes");
  }
  files.Commit();
  EXPECT_EQ(ReadFile(dir / "data.csv"), "data");
  EXPECT_EQ(ReadFile(dir / "out.txt"), "first");
  EXPECT_EQ(ReadFile(dir / "missing.csv"), "made");
}

}  // namespace
}  // namespace pkhsim
