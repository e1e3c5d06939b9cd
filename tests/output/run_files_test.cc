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
#include "tests/support/built_in_group.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::TempDir;

// Runs every experiment without subjects (rows are not the point here)
// through `files`.
void WriteRun(RunFiles& files, LearningModel model) {
  RunParameters params;
  params.model = model;
  params.seed = 7;
  params.subjects = 0;
  const BlockCurves none;
  for (std::int32_t e = 1; e <= kBuiltInGroupCount; ++e) {
    files.Add({e, params, testing_support::BuiltInGroup(e), none});
  }
  files.Finish(model);
}

TEST(RunFilesTest, PlainRunWritesOnlyTheFourResultsFiles) {
  const TempDir dir;
  RunFiles files({dir.path(), "."}, {});
  WriteRun(files, LearningModel::PKH);
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{
                "PKH Kestrovane expt1.txt", "PKH Kestrovane expt2.txt",
                "PKH Kestrovane expt3.txt", "PKH Kestrovane expt4.txt"}));
  EXPECT_EQ(files.written().size(), 4u);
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
    return std::filesystem::path(file.string() + ".picture");
  };
  RunFiles files({dir.path(), "."}, kinds);
  WriteRun(files, LearningModel::PKHPlus);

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
  EXPECT_EQ(files.written(), expected);
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_TRUE(std::filesystem::exists(dir / "PKH+ Kestrovane.csv"));
}

TEST(RunFilesTest, ADesignsGroupsCarryTheirPhasesAndTheCsvItsName) {
  const TempDir dir;
  const DesignReadResult read =
      ReadDesign("design: Mine\nFirst: 4A+/2B- | 3A-\nOther: fixed 5X+\n", "x");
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
  RunFiles files({dir.path(), "."}, kinds);
  RunParameters params;
  params.seed = 7;
  params.subjects = 1;
  RunDesign(design, params,
            [&files](const ExperimentResults& results) { files.Add(results); },
            {});
  files.Finish(params.model);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].design, "Mine");
  EXPECT_EQ(sources[0].group, "First");
  // Blocks: gcd(4, 2) = 2, then 3; the fixed phase 5.
  EXPECT_EQ(sources[0].phase_blocks, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(sources[1].group, "Other");
  EXPECT_EQ(sources[1].phase_blocks, (std::vector<std::int32_t>{5}));
  EXPECT_EQ(files.written().back(), dir / "PKH Mine.csv");
  const std::string csv = testing_support::ReadFile(dir / "PKH Mine.csv");
  EXPECT_NE(csv.find("\r\nPKH,First,2,3,A,"), std::string::npos);
  EXPECT_NE(csv.find("\r\nPKH,Other,1,5,X,"), std::string::npos);
}

}  // namespace
}  // namespace pkhsim
