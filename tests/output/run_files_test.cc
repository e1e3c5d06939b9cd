#include "output/run_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/cue_table.h"
#include "model/experiment_design.h"
#include "model/simulation.h"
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
  const CueTable cue_names = StandardCueTable();
  const BlockCurves none;
  for (std::int32_t e = 1; e <= kExperimentCount; ++e) {
    files.Add({e, params, cue_names, none});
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
  kinds.picture = [&calls](const std::filesystem::path& file,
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

}  // namespace
}  // namespace pkhsim
