// Files that cannot be written, at every step of a run: a directory standing
// in a file's place, and a full disk (a small tmpfs in a private mount
// namespace). The run stops with an error naming the file; the files of a
// command are one set, so none of them is left, nor any temporary or
// partial file, and every older file is unchanged.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::FileName;
using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::ShellQuoted;
using testing_support::TempDir;
using testing_support::WriteFile;

// The fixed seed lets a later run be compared byte for byte with the clean one, and lets the clean
// run's file sizes tell how large a disk must be to fill at a chosen file.
const std::vector<std::string> kRun = {"--seed", "7", "--subjects", "20"};
const std::string kCsv = "PKH Kestrovane.csv";

std::string PngName(int experiment) {
  return "PKH Kestrovane expt" + std::to_string(experiment) + ".png";
}

// args is taken by value, so kRun itself stays as it is and the longer list is a copy.
std::vector<std::string> With(std::vector<std::string> args,
                              const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One undisturbed run is made for the whole suite and kept in clean_. The tests read it for the
// expected bytes and for file sizes, so none of them may change what it holds.
class FileFaultsTest : public ::testing::Test {
 protected:
  // The files of the same run with nothing in its way.
  static void SetUpTestSuite() {
    clean_ = new TempDir;
    // Both --plot and --tidy are given, so that results files, pictures and the CSV are there to
    // compare with, whichever of them a test asks for.
    const Outcome run =
        RunCli(clean_->path(), With(kRun, {"--plot", "--tidy", "--quiet"}));
    ASSERT_EQ(run.status, 0) << run.err;
  }
  static void TearDownTestSuite() { delete clean_; }

  static std::string Clean(const std::string& name) {
    return ReadFile(*clean_ / name);
  }

  // Expects `dir` to hold exactly `names`, each as in the clean run.
  static void ExpectCleanFiles(const std::filesystem::path& dir,
                               const std::set<std::string>& names) {
    // Whatever stands in the folder is collected, directories included, so a temporary file left
    // behind makes the sets differ.
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      present.insert(entry.path().filename().string());
    }
    EXPECT_EQ(present, names);
    for (const std::string& name : names) {
      // A name held by a directory has no bytes to compare and is passed over. A link to a regular
      // file does pass this check, since is_regular_file follows links.
      if (std::filesystem::is_regular_file(dir / name)) {
        EXPECT_EQ(ReadFile(dir / name), Clean(name)) << name;
      }
    }
  }

  // Runs `args` in a fresh tmpfs of `bytes` holding copies of `preload`;
  // leaves what the tmpfs held afterwards in `files`. False when this
  // machine cannot make a private mount namespace.
  static bool RunOnTmpfs(std::uintmax_t bytes,
                         const std::filesystem::path& preload,
                         const std::vector<std::string>& args,
                         const std::filesystem::path& files, Outcome& outcome) {
    // The script and the command's output and status are kept in this folder, outside the small
    // disk, so that they neither use up its room nor appear among the files it held.
    const TempDir work;
    std::filesystem::create_directory(work / "mnt");
    // LC_ALL=C keeps the system's error texts in English, since the tests compare them word for
    // word.
    std::string command = "LC_ALL=C " + ShellQuoted(PKHSIM_CLI_PATH);
    for (const std::string& arg : args) command += " " + ShellQuoted(arg);
    // The mount is gone once the shell's namespace ends, so the script itself has to copy the
    // disk's files out as its last step. The script carries on when the command fails, and
    // therefore writes the command's exit code to a file; its own exit code is that of the last
    // copy.
    const std::string script =
        "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs " +
        ShellQuoted((work / "mnt").string()) + " || exit 99\n" + "cp -p " +
        ShellQuoted(preload.string()) + "/. " +
        ShellQuoted((work / "mnt").string()) + " -r\n" + "cd " +
        ShellQuoted((work / "mnt").string()) + "\n" + command + " >" +
        ShellQuoted((work / "out").string()) + " 2>" +
        ShellQuoted((work / "err").string()) + "\n" + "echo $? >" +
        ShellQuoted((work / "status").string()) + "\n" + "cp -a . " +
        ShellQuoted(files.string()) + "\n";
    WriteFile(work / "script.sh", script);
    // --map-root-user makes the caller root within a new user namespace, which mounting needs, so
    // the tests can run as an ordinary user where the system allows such namespaces.
    const std::string run = "unshare --mount --map-root-user sh " +
                            ShellQuoted((work / "script.sh").string()) +
                            " >/dev/null 2>&1";
    // This covers a refused unshare, the exit code 99 of a failed mount and a failed last copy. A
    // failing command under test does not end up here.
    if (std::system(run.c_str()) != 0 ||
        !std::filesystem::exists(work / "status")) {
      return false;
    }
    // stoi stops at the newline that echo puts after the number.
    outcome = {std::stoi(ReadFile(work / "status")), ReadFile(work / "out"),
               ReadFile(work / "err")};
    return true;
  }

  // Bytes of tmpfs a file of `size` bytes takes: whole pages.
  static std::uintmax_t Pages(std::uintmax_t size) {
    // Integer division rounds up to the next multiple of 4096: 1 gives 4096, 4096 stays as it is,
    // and 4097 gives 8192.
    return (size + 4095) / 4096 * 4096;
  }

  static TempDir* clean_;
};

TempDir* FileFaultsTest::clean_ = nullptr;

// The obstacle stands in for results file k, for each k in turn, so the run is stopped before,
// between and after the other files.
TEST_F(FileFaultsTest, DirectoryInPlaceOfEachResultsFile) {
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    std::filesystem::create_directory(dir / FileName(k));
    // An earlier run's files stay as they were.
    for (int e = 1; e <= 4; ++e) {
      if (e != k) WriteFile(dir / FileName(e), "older " + std::to_string(e));
    }
    const Outcome run = RunCli(dir.path(), kRun);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pkhsim-cli: cannot write \"" + FileName(k) +
                           "\": Is a directory\n");
    // The directory counts as one of the four names, so equality also means that no temporary file
    // is left.
    EXPECT_EQ(dir.Entries(), testing_support::AllFourFiles());
    for (int e = 1; e <= 4; ++e) {
      if (e != k) {
        // The files before k are checked too: they must keep their older text although the run got
        // past them.
        EXPECT_EQ(ReadFile(dir / FileName(e)), "older " + std::to_string(e));
      }
    }
  }
}

TEST_F(FileFaultsTest, FullDiskAtEachResultsFile) {
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    TempDir older, files;
    std::uintmax_t bytes = 0;
    for (int e = 1; e <= 4; ++e) {
      WriteFile(older / FileName(e), "older results " + std::to_string(e));
      // Each older text is a few bytes long and takes one page, so the four of them use 16384
      // bytes.
      bytes += Pages(1);
    }
    // Room for the older files, the new ones before k and half of k.
    for (int e = 1; e < k; ++e) bytes += Pages(Clean(FileName(e)).size());
    // Half of k's pages, rounded down to whole pages, can never hold the file: 10000 bytes take
    // 12288, half is 6144, and 4096 remain. A file of one page is left no room at all.
    bytes += Pages(Clean(FileName(k)).size()) / 2 / 4096 * 4096;
    Outcome run;
    if (!RunOnTmpfs(bytes, older.path(), kRun, files.path(), run)) {
      GTEST_SKIP() << "no private mount namespace for a small tmpfs here";
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pkhsim-cli: cannot write \"" + FileName(k) +
                           "\": No space left on device\n");
    EXPECT_EQ(files.Entries(), testing_support::AllFourFiles());
    for (int e = 1; e <= 4; ++e) {
      EXPECT_EQ(ReadFile(files / FileName(e)),
                "older results " + std::to_string(e));
    }
  }
}

TEST_F(FileFaultsTest, DirectoryInPlaceOfEachPicture) {
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    std::filesystem::create_directory(dir / PngName(k));
    // By the order in WrittenInOrder, k results files and k - 1 pictures come before this picture.
    // The check of the entries below expects them all to be gone again.
    const Outcome run = RunCli(dir.path(), With(kRun, {"--plot"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pkhsim-cli: cannot write \"" + PngName(k) +
                           "\": Is a directory\n");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{PngName(k)});
  }
}

TEST_F(FileFaultsTest, CsvThatCannotBeWritten) {
  {
    TempDir dir;
    std::filesystem::create_directory(dir / kCsv);
    const Outcome run = RunCli(dir.path(), With(kRun, {"--tidy"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "pkhsim-cli: cannot write \"" + kCsv + "\": Is a directory\n");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{kCsv});
  }
  TempDir older, files;
  const std::string older_text = "model,experiment\r\n";
  WriteFile(older / kCsv, older_text);
  // Without --plot the CSV comes after the four results files, so the disk has room for the older
  // CSV, those four files and about half of the new CSV.
  std::uintmax_t bytes = Pages(older_text.size());
  for (int e = 1; e <= 4; ++e) bytes += Pages(Clean(FileName(e)).size());
  bytes += Pages(Clean(kCsv).size()) / 2 / 4096 * 4096;
  Outcome run;
  if (!RunOnTmpfs(bytes, older.path(), With(kRun, {"--tidy"}), files.path(),
                  run)) {
    GTEST_SKIP() << "no private mount namespace for a small tmpfs here";
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pkhsim-cli: cannot write \"" + kCsv +
                         "\": No space left on device\n");
  // The four results files had room on the disk and are still not left there, because the CSV of
  // the same command failed.
  EXPECT_EQ(files.Entries(), std::set<std::string>{kCsv});
  EXPECT_EQ(ReadFile(files / kCsv), older_text);
}

// A sweep whose disk fills at its third picture leaves neither its table
// nor its first pictures, and lists none.
TEST_F(FileFaultsTest, FullDiskAtASweepsPictureLeavesNoFileOfIt) {
  const std::vector<std::string> sweep = {"sweep",  "--gamma", "0.05,0.2",
                                          "--seed", "3",       "--plot"};
  // clean_ holds no files of a sweep, so the sizes are taken from an undisturbed sweep of its own.
  TempDir clean;
  ASSERT_EQ(RunCli(clean.path(), sweep).status, 0);
  std::uintmax_t bytes = 0;
  for (const char* name : {"sweep.csv", "sweep-expt1.png", "sweep-expt2.png"}) {
    bytes += Pages(std::filesystem::file_size(clean / name));
  }
  // The table and two pictures fit in full, and the third gets half its pages rounded down, which
  // puts the failure at sweep-expt3.png.
  bytes += Pages(std::filesystem::file_size(clean / "sweep-expt3.png")) / 2 /
           4096 * 4096;
  TempDir empty, files;
  Outcome run;
  if (!RunOnTmpfs(bytes, empty.path(), sweep, files.path(), run)) {
    GTEST_SKIP() << "no private mount namespace for a small tmpfs here";
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "pkhsim-cli: cannot write \"sweep-expt3.png\": No space left on "
            "device\n");
  // The seed is printed even though the command fails, while the names of the files must not be.
  EXPECT_EQ(run.out, "seed 3\n");
  EXPECT_EQ(files.Entries(), std::set<std::string>{});
}

// A fit whose disk fills at its third results file: every file of the
// earlier fit in its folder is left as it was, none of the new ones.
TEST_F(FileFaultsTest, FullDiskInAFitLeavesTheEarlierFitsFiles) {
  const std::vector<std::string> fit = {
      "fit",      "--data",     "observed.csv",
      "--free",   "gamma",      "--seed",
      "5",        "--subjects", "2",
      "--starts", "1",          "--max-evaluations",
      "3",        "--quiet"};
  const std::string data =
      "experiment,block,cue,value\r\n2,1,A,0.1\r\n2,2,A,0.2\r\n";
  TempDir clean;
  WriteFile(clean / "observed.csv", data);
  ASSERT_EQ(RunCli(clean.path(), fit).err, "");
  // The order matters: the sizes below take the first four names as written in full and the fifth,
  // the third results file, as the one that fails. The data is of experiment 2 alone, hence the
  // single picture beside four results files.
  const std::vector<std::string> names = {
      "fit.csv",   "fit-predictions.csv", FileName(1),    FileName(2),
      FileName(3), FileName(4),           "fit-expt2.png"};
  TempDir older, files;
  WriteFile(older / "observed.csv", data);
  std::uintmax_t bytes = Pages(data.size());
  for (const std::string& name : names) {
    // A name that the fit no longer writes would upset the sum of sizes, so the list is checked
    // against the clean fit first.
    ASSERT_TRUE(std::filesystem::exists(clean / name)) << name;
    WriteFile(older / name, "older " + name);
    bytes += Pages(1);
  }
  for (std::size_t k = 0; k < 4; ++k) {
    bytes += Pages(ReadFile(clean / names[k]).size());
  }
  // The disk has room for the data, seven short older files, the four new files before the failure
  // and about half of the fifth.
  bytes += Pages(ReadFile(clean / names[4]).size()) / 2 / 4096 * 4096;
  Outcome run;
  if (!RunOnTmpfs(bytes, older.path(), fit, files.path(), run)) {
    GTEST_SKIP() << "no private mount namespace for a small tmpfs here";
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pkhsim-cli: cannot write \"" + FileName(3) +
                         "\": No space left on device\n");
  // The data file was copied in with the older files, so it belongs to what must remain.
  std::set<std::string> expected(names.begin(), names.end());
  expected.insert("observed.csv");
  EXPECT_EQ(files.Entries(), expected);
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(files / name), "older " + name) << name;
  }
}

// The files of a run with --plot --tidy, in the order they are written.
std::vector<std::string> WrittenInOrder() {
  // A results file is followed by its own picture, for four experiments, and the CSV comes ninth
  // and last.
  std::vector<std::string> names;
  for (int e = 1; e <= 4; ++e) {
    names.push_back(FileName(e));
    names.push_back(PngName(e));
  }
  names.push_back(kCsv);
  return names;
}

TEST_F(FileFaultsTest, AProtectedFileOfEachKindIsReportedAndKept) {
  // Root may write any file, so the run goes as an ordinary user.
  std::string as_user = "LC_ALL=C";
  if (geteuid() == 0) {
    as_user += " setpriv --reuid=65534 --regid=65534 --clear-groups";
    // The program may lie in a folder that the ordinary user cannot enter. The probe tells that
    // apart from a real failure, and the test is skipped.
    const std::string probe =
        as_user + " test -x " + ShellQuoted(PKHSIM_CLI_PATH);
    if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "cannot drop root";
  }
  const std::vector<std::string> names = WrittenInOrder();
  for (std::size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    TempDir dir;
    // The folder is opened to everyone because the run may go as another user than the one who
    // made it. Otherwise creating any file in it would be denied, and not just writing the
    // protected one.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
    WriteFile(dir / names[k], "protected");
    // Renaming a new file over this one would need write permission on the folder alone, which is
    // granted. The refusal therefore has to come from the mode of the file itself.
    std::filesystem::permissions(dir / names[k], std::filesystem::perms(0444));
    const Outcome run =
        RunCli(dir.path(), With(kRun, {"--plot", "--tidy"}), as_user);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pkhsim-cli: cannot write \"" + names[k] +
                           "\": Permission denied\n");
    EXPECT_EQ(ReadFile(dir / names[k]), "protected");
    EXPECT_EQ(std::filesystem::status(dir / names[k]).permissions(),
              std::filesystem::perms(0444));
    // The other files of the run must be gone, also those that come before the protected one.
    EXPECT_EQ(dir.Entries(), std::set<std::string>{names[k]});
  }
}

TEST_F(FileFaultsTest, ALinkOfEachKindIsWrittenThroughAndKeepsItsMode) {
  TempDir dir;
  std::filesystem::create_directory(dir / "store");
  const std::vector<std::string> names = WrittenInOrder();
  for (const std::string& name : names) {
    WriteFile(dir / "store" / name, "older");
    std::filesystem::permissions(dir / "store" / name,
                                 std::filesystem::perms(0640));
    // A relative target is resolved from the link's own folder, so it leads to dir / "store" /
    // name wherever the command runs.
    std::filesystem::create_symlink("store/" + name, dir / name);
  }
  const Outcome run = RunCli(dir.path(), With(kRun, {"--plot", "--tidy"}));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / name));
    // status follows the link, so this is the mode of the file in the store, which must still be
    // the 0640 set above and not that of a newly made file.
    EXPECT_EQ(std::filesystem::status(dir / name).permissions(),
              std::filesystem::perms(0640));
  }
  // The set is compared exactly, so a temporary file left beside a link's target would be found as
  // well.
  ExpectCleanFiles(dir / "store",
                   std::set<std::string>(names.begin(), names.end()));
}

}  // namespace
}  // namespace pkhsim
