#include "platform/replacement_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"

namespace pkhsim::platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The names in `dir` that are temporary files of a writer.
std::set<std::string> Temporaries(const TempDir& dir) {
  std::set<std::string> names;
  for (const std::string& name : dir.Entries()) {
    if (name.starts_with(".pkhsim-writing-")) names.insert(name);
  }
  return names;
}

void WriteWhole(ReplacementFile& file, std::string_view bytes) {
  file.Write(bytes);
  file.StartFlush();
  file.Flush();
  file.Place();
  file.Keep();
}

// Where a file system has no unnamed temporary files: a writer killed
// outright leaves its named one, which the next writer in the folder
// removes; one whose writer still holds it, and any other name, stay.
TEST(ReplacementFileTest, NamedTemporariesOfGoneWritersAreRemoved) {
  TempDir dir;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    OutputFolders folders(false);
    ReplacementFile file(dir / "killed.txt", folders);
    file.Write("never finished");
    std::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::set<std::string> left = Temporaries(dir);
  ASSERT_EQ(left.size(), 1u);

  // A writer at work elsewhere, holding its lock.
  const std::string held = ".pkhsim-writing-HeldHeld";
  WriteFile(dir / held, "being written");
  const int fd = ::open((dir / held).c_str(), O_WRONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // An earlier version's temporary: not ours to judge.
  WriteFile(dir / ".pkhsim-Ab3dEf9h", "older");

  OutputFolders folders(false);
  ReplacementFile file(dir / "results.txt", folders);
  file.Write("new");
  EXPECT_EQ(Temporaries(dir).size(), 2u);
  EXPECT_EQ(Temporaries(dir).count(*left.begin()), 0u);
  WriteWhole(file, "");
  folders.Flush();
  EXPECT_EQ(ReadFile(dir / "results.txt"), "new");
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{held, ".pkhsim-Ab3dEf9h", "results.txt"}));
  ::close(fd);
}

// The steps of putting a file in place with named temporaries, as with
// unnamed ones: the earlier file stays until Place, comes back on Restore.
TEST(ReplacementFileTest, RestorePutsTheEarlierFileBack) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed);
    TempDir dir;
    WriteFile(dir / "kept.txt", "earlier");
    OutputFolders folders(unnamed);
    ReplacementFile kept(dir / "kept.txt", folders);
    ReplacementFile made(dir / "made.txt", folders);
    kept.Write("new");
    made.Write("new");
    for (ReplacementFile* file : {&kept, &made}) {
      file->StartFlush();
      file->Flush();
    }
    EXPECT_EQ(ReadFile(dir / "kept.txt"), "earlier");
    kept.Place();
    made.Place();
    EXPECT_EQ(ReadFile(dir / "kept.txt"), "new");
    EXPECT_EQ(ReadFile(dir / "made.txt"), "new");
    made.Restore();
    kept.Restore();
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"kept.txt"});
    EXPECT_EQ(ReadFile(dir / "kept.txt"), "earlier");
  }
}

// A writer that may not give the file away (any but root) replaces a file
// of another user's: the new file is the writer's, keeps the permission
// bits and the group where it can, and drops the set-id bit of whichever
// of owner and group it could not keep.
TEST(ReplacementFileTest, AnOwnerNotKeptTakesItsSetIdBitAlong) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to make a file of another user's";
  }
  constexpr uid_t kOwner = 61001;
  constexpr gid_t kOwnersGroup = 61002;
  constexpr uid_t kWriter = 61003;
  constexpr gid_t kWritersGroup = 61004;
  const struct {
    bool writer_in_owners_group;
    gid_t group;
    mode_t mode;
  } cases[] = {{false, kWritersGroup, 0666}, {true, kOwnersGroup, 02666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer_in_owners_group);
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::filesystem::path path = dir / "results.txt";
    WriteFile(path, "earlier");
    ASSERT_EQ(::chown(path.c_str(), kOwner, kOwnersGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 06666), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const gid_t groups[] = {kOwnersGroup};
      if (::setgroups(c.writer_in_owners_group ? 1 : 0, groups) != 0 ||
          ::setgid(kWritersGroup) != 0 || ::setuid(kWriter) != 0) {
        _exit(2);
      }
      try {
        OutputFolders folders;
        ReplacementFile file(path, folders);
        WriteWhole(file, "new");
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    struct stat made {};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kWriter);
    EXPECT_EQ(made.st_gid, c.group);
    EXPECT_EQ(made.st_mode & 07777, c.mode);
    EXPECT_EQ(ReadFile(path), "new");
  }
}

TEST(IdentityOfTest, OneFileWhateverItsSpelling) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  std::filesystem::create_symlink("a.txt", dir / "link");
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(IdentityOf(dir / "a.txt"), IdentityOf(dir / "link"));
  EXPECT_EQ(IdentityOf(dir / "a.txt"),
            IdentityOf(dir / "sub" / ".." / "a.txt"));
  EXPECT_TRUE(IdentityOf(dir / "a.txt")->name.empty());
  // Not there yet: its folder and its name.
  EXPECT_EQ(IdentityOf(dir / "new.txt"),
            IdentityOf(dir / "sub" / ".." / "new.txt"));
  EXPECT_NE(IdentityOf(dir / "new.txt"), IdentityOf(dir / "sub" / "new.txt"));
  EXPECT_EQ(IdentityOf(dir / "new.txt")->name, "new.txt");
  EXPECT_EQ(IdentityOf(dir / "gone" / "new.txt"), std::nullopt);
}

}  // namespace
}  // namespace pkhsim::platform
