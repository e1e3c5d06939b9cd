#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/built_in_design.h"
#include "model/simulation.h"
#include "pkhsim/stop_flag.h"
#include "pkhsim/sweep.h"
#include "sweep/table.h"

namespace pkhsim::sweep {
namespace {

// A grid of `gammas` values of gamma and two models, of `subjects`
// subjects each.
Grid SmallGrid(int gammas, const char* subjects) {
  std::array<Axis, kParameterCount> axes;
  const Grid defaults;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    axes[i] = defaults.axis(static_cast<Parameter>(i));
  }
  // Indexes 0 and 5 must be the positions of kGamma and kSubjects, since the loop above fills the
  // axes by casting the index to Parameter. 40 gammas times two models give the 80 points of the
  // ranges below.
  axes[0] = ParseAxis(Parameter::kGamma, "0.01:0.2:" + std::to_string(gammas));
  axes[5] = ParseAxis(Parameter::kSubjects, subjects);
  return Grid({LearningModel::PKH, LearningModel::PKHPlus}, axes);
}

// The rows of point `point` as a run of it alone, on one thread, makes
// them.
std::string RowsOfItsOwnRun(const Grid& grid, std::uint64_t point,
                            Blocks blocks) {
  RunParameters params = grid.PointParameters(point);
  RunOptions options;
  options.seed = 11;
  options.execution.threads = 1;
  std::string rows;
  RunDesign(
      BuiltInDesign(), params,
      [&](const GroupResults& results) {
        AppendPointRows(rows, point, blocks, results);
      },
      options);
  return rows;
}

TEST(RunSweepTest, HandsEveryPointOverInOrderAsItsOwnRunMakesIt) {
  // Many small points, so that the threads run ahead of the hand-over and
  // wait for room, and fewer points than threads, so that points share
  // their subjects out; whole and partial ranges; both kinds of blocks.
  const struct {
    int gammas;
    const char* subjects;
    PointRange range;
    Blocks blocks;
    std::vector<std::int32_t> threads;
  } cases[] = {
      {40, "2", {1, 80}, Blocks::kAll, {1, 2, 3, 16}},
      {40, "2", {17, 61}, Blocks::kLast, {4, 7}},
      {2, "150", {1, 4}, Blocks::kAll, {3, 16}},
      {2, "150", {3, 3}, Blocks::kLast, {5}},
  };
  for (const auto& c : cases) {
    const Grid grid = SmallGrid(c.gammas, c.subjects);
    std::vector<std::string> expected;
    for (std::uint64_t p = c.range.first; p <= c.range.last; ++p) {
      expected.push_back(RowsOfItsOwnRun(grid, p, c.blocks));
    }
    for (const std::int32_t threads : c.threads) {
      SCOPED_TRACE(std::to_string(c.range.first) + " to " +
                   std::to_string(c.range.last) + " on " +
                   std::to_string(threads) + " threads");
      SweepExecution execution;
      execution.threads = threads;
      std::uint64_t next = c.range.first;
      std::vector<std::uint64_t> wrong_rows;  // the rows are long to print
      RunSweep(BuiltInDesign(), grid, 11, c.range, c.blocks, execution,
               [&](const PointOutput& output) {
                 ASSERT_EQ(output.point, next);
                 EXPECT_EQ(output.params.seed, 11);
                 if (output.rows != expected[next - c.range.first]) {
                   wrong_rows.push_back(next);
                 }
                 EXPECT_EQ(output.final_compounds.size(), 4u);
                 // Each experiment's cues: eight in the first, four after.
                 ASSERT_EQ(output.final_v_net.size(), 4u);
                 EXPECT_EQ(output.final_v_net[0].size(), 8u);
                 EXPECT_EQ(output.final_v_net[3].size(), 4u);
                 ++next;
               });
      EXPECT_EQ(next, c.range.last + 1);
      EXPECT_EQ(wrong_rows, std::vector<std::uint64_t>{});
    }
  }
}

TEST(RunSweepTest, AFailureToTakeAPointOrAStopEndsTheSweep) {
  const Grid grid = SmallGrid(40, "2");
  SweepExecution execution;
  execution.threads = 8;
  std::uint64_t handed = 0;
  EXPECT_THROW(
      RunSweep(BuiltInDesign(), grid, 11, {1, 80}, Blocks::kAll, execution,
               [&](const PointOutput& output) {
                 handed = output.point;
                 if (output.point == 5) {
                   throw std::runtime_error("disk full");
                 }
               }),
      std::runtime_error);
  EXPECT_EQ(handed, 5u);

  StopFlag stop;
  execution.stop = stop;
  EXPECT_THROW(
      RunSweep(BuiltInDesign(), grid, 11, {1, 80}, Blocks::kAll, execution,
               [&](const PointOutput& output) {
                 handed = output.point;
                 if (output.point == 3) stop.RequestStop();
               }),
      RunStopped);
  EXPECT_LT(handed, 80u);
}

}  // namespace
}  // namespace pkhsim::sweep
