/*
 * Runs small simulations, has WriteRunFiles write their files into a temporary folder, and checks
 * the returned paths, their order and what stands in the folder after the commit. Two tests hang a
 * callback on the kinds of file asked for; it makes no picture, only notes its arguments and
 * returns a path, which shows when it is called and where its result goes in the list.
 */
#include "output/run_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "model/built_in_design.h"
#include "model/simulation.h"
#include "pkhsim/design.h"
#include "pkhsim/run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::TempDir;

// Runs every experiment without subjects (rows are not the point here)
// and writes its files as `kinds` asks, all put in place.
std::vector<std::filesystem::path> WriteRun(const TempDir& dir,
                                            const RunFileKinds& kinds,
                                            LearningModel model) {
  RunParameters params;
  params.subjects = 0;
  RunOptions options;
  options.seed = 7;
  const LearningModel rules[] = {model};
  FileSet files;
  // Only one rule is passed, so the first result is the one wanted.
  std::vector<std::filesystem::path> written = WriteRunFiles(
      files, {dir.path(), "."}, kinds,
      pkhsim::Run(BuiltInDesign(), params, rules, options).front());
  // The tests look into the folder right after this, so the set has to be committed first.
  files.Commit();
  return written;
}

TEST(RunFilesTest, PlainRunWritesOnlyTheFourResultsFiles) {
  const TempDir dir;
  EXPECT_EQ(WriteRun(dir, {}, LearningModel::PKH).size(), 4u);
  // The whole listing is compared, so a stray CSV, picture or leftover temporary would show.
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{
                "PKH Kestrovane expt1.txt", "PKH Kestrovane expt2.txt",
                "PKH Kestrovane expt3.txt", "PKH Kestrovane expt4.txt"}));
}

TEST(RunFilesTest, PicturesJoinBesideEachResultsFileAndTheCsvComesLast) {
  const TempDir dir;
  struct Call {
    std::filesystem::path file;
    LearningModel model;
    std::int32_t experiment;
    std::int32_t seed;
  };
  std::vector<Call> calls;
  RunFileKinds kinds;
  kinds.tidy = true;
  kinds.picture = [&calls](FileSet&, const std::filesystem::path& file,
                           const ResultsTable& table, LearningModel model,
                           std::int32_t experiment) {
    calls.push_back({file, model, experiment, table.seed});
    // Only a path: no such file is made, yet it must turn up in the returned list right after its
    // results file.
    return std::filesystem::path(file.string() + ".picture");
  };
  const std::vector<std::filesystem::path> written =
      WriteRun(dir, kinds, LearningModel::PKHPlus);

  std::vector<std::filesystem::path> expected;
  for (int e = 1; e <= 4; ++e) {
    const std::string name = "PKH+ Kestrovane expt" + std::to_string(e);
    expected.push_back(dir / (name + ".txt"));
    expected.push_back(dir / (name + ".txt.picture"));
    const Call& call = calls.at(static_cast<std::size_t>(e - 1));
    EXPECT_EQ(call.file, dir / (name + ".txt"));
    EXPECT_EQ(call.model, LearningModel::PKHPlus);
    EXPECT_EQ(call.experiment, e);
    EXPECT_EQ(call.seed, 7);
  }
  expected.push_back(dir / "PKH+ Kestrovane.csv");
  EXPECT_EQ(written, expected);
  // calls.at() above throws if there were fewer than four; this shows there were no more.
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_TRUE(std::filesystem::exists(dir / "PKH+ Kestrovane.csv"));
}

TEST(RunFilesTest, ADesignsGroupsCarryTheirPhasesAndTheCsvItsName) {
  const TempDir dir;
  const DesignReadResult read =
      ReadDesign("design: Mine\nFirst: 4A+/2B- | 3A-\nOther: fixed 5X+\n", "x");
  // std::get throws if the text was refused. The reference points into `read`, which has to
  // outlive it.
  const Design& design = std::get<Design>(read);
  std::vector<TableSource> sources;
  RunFileKinds kinds;
  kinds.tidy = true;
  kinds.picture = [&sources](FileSet&, const std::filesystem::path& file,
                             const ResultsTable& table, LearningModel,
                             std::int32_t) {
    sources.push_back(table.source);
    return std::filesystem::path(file.string() + ".picture");
  };
  RunParameters params;
  // One subject is enough to give the tables rows, which the CSV checks at the end need.
  params.subjects = 1;
  RunOptions options;
  options.seed = 7;
  const LearningModel rules[] = {LearningModel::PKH};
  FileSet files;
  const std::vector<std::filesystem::path> written =
      WriteRunFiles(files, {dir.path(), "."}, kinds,
                    pkhsim::Run(design, params, rules, options).front());
  files.Commit();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].design, "Mine");
  EXPECT_EQ(sources[0].group, "First");
  // Blocks: gcd(4, 2) = 2, then 3; the fixed phase 5.
  EXPECT_EQ(sources[0].phase_blocks, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(sources[1].group, "Other");
  EXPECT_EQ(sources[1].phase_blocks, (std::vector<std::int32_t>{5}));
  EXPECT_EQ(written.back(), dir / "PKH Mine.csv");
  const std::string csv = testing_support::ReadFile(dir / "PKH Mine.csv");
  // Phase 1 has 2 blocks, so the first block of phase 2 is block 3 of the table. The line end in
  // front ties the match to the start of a row.
  EXPECT_NE(csv.find("\r\nPKH,First,2,3,A,"), std::string::npos);
  EXPECT_NE(csv.find("\r\nPKH,Other,1,5,X,"), std::string::npos);
}

}  // namespace
}  // namespace pkhsim
