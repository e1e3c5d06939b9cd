// Runs of designs other than the built-in one: values worked by hand for
// small designs, and wide groups through both kernels against the plain
// loop.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/group_design.h"
#include "model/simulation.h"
#include "output/results_file.h"
#include "pkhsim/design.h"
#include "tests/support/plain_experiment.h"
#include "tests/support/rule_cases.h"
#include "tests/support/same_curves.h"

namespace pkhsim {
namespace {

Design Read(std::string_view text) {
  DesignReadResult result = ReadDesign(text, "hand");
  const auto* error = std::get_if<DesignError>(&result);
  if (error != nullptr) ADD_FAILURE() << error->message;
  return std::get<Design>(std::move(result));
}

// What a run hands over of one group: its file's name, column titles and,
// row by row, the v_net values, the alpha values and the compound sums.
struct GroupRun {
  std::string file;
  std::vector<std::string> titles;
  std::vector<std::vector<double>> rows;
};

std::vector<GroupRun> RunAll(const Design& design, RunParameters params,
                             bool scalar) {
  RunOptions options;
  options.seed = 1;
  options.execution.scalar_kernel = scalar;
  std::vector<GroupRun> runs;
  RunDesign(
      design, params,
      [&runs](const GroupResults& r) {
        GroupRun& run = runs.emplace_back();
        run.file = ResultsFileName(r.params.model, r.design);
        for (const std::string& cue : r.design.cue_names) {
          run.titles.push_back(cue);
        }
        for (const GroupCompound& compound : r.design.compounds) {
          run.titles.push_back(compound.title);
        }
        for (std::int32_t row = 1; row <= r.curves.row_count(); ++row) {
          std::vector<double>& values = run.rows.emplace_back();
          for (std::int32_t c = 1; c <= r.curves.cue_count(); ++c) {
            values.push_back(r.curves.v_net(c, row));
          }
          for (std::int32_t c = 1; c <= r.curves.cue_count(); ++c) {
            values.push_back(r.curves.alpha(c, row));
          }
          for (const double sum : CompoundSums(r, row)) values.push_back(sum);
        }
      },
      options);
  return runs;
}

// Gamma, beta_e, beta_i and startalpha 1/2, lambda 1, one subject: every
// value below is an exact binary fraction.
RunParameters Halves() {
  RunParameters params;
  params.gamma = params.beta_e = params.beta_i = params.startalpha = 0.5f;
  params.lambda = 1;
  params.subjects = 1;
  return params;
}

struct HandCase {
  const char* what;
  const char* text;
  RunParameters params;
  const char* file;
  std::vector<std::string> titles;
  // The first rows, each v_net then alpha per cue, then the compounds.
  std::vector<std::vector<double>> rows;
  std::int32_t row_count;
};

TEST(RunDesignTest, SmallDesignsGiveTheValuesWorkedByHand) {
  RunParameters order = Halves();
  order.model = LearningModel::PKHPlus;
  order.gamma = 0;
  order.beta_e = 1;
  order.beta_i = 9007199254740992.0f;  // 2^53
  order.startalpha = 1;
  const double tone = 25.0 / 64, light = -5.0 / 32;
  const HandCase cases[] = {
      // PKH: an excitatory trial adds 1 · alpha / 2 to v_e, an inhibitory
      // one (v_sum - outcome) · alpha / 2 to v_i; then alpha = |outcome -
      // v_sum| / 2 + alpha / 2.
      //   fixed tone+, tone+: tone v_e 1/4 then 5/8, alpha 3/4 both times;
      //   tone light-: v_sum 5/8, tone v_i 15/64, light v_i 5/32, alphas
      //   11/16 and 9/16. X+ twice: X v_e 1/4, 5/8, alpha 3/4. Fixed X-:
      //   X v_i 15/64, alpha 11/16; light+: v_sum -5/32, light v_e 9/32,
      //   alpha 37/64 + 9/32 = 55/64. X(tone) is reported untrained.
      {"three phases, fixed ones, names, an untrained compound",
       "report: X(tone) (light)X-\n"
       "G: fixed 2 (tone)+ / (tone)(light)-  |  2X+ | fixed X-/(light)+\n",
       Halves(),
       "PKH hand G.txt",
       {"tone", "light", "X", "Xtone", "lightX-"},
       {{tone, light, 0, 11.0 / 16, 9.0 / 16, 0.5, tone, light},
        {tone, light, 0.25, 11.0 / 16, 9.0 / 16, 0.75, 0.25 + tone,
         light + 0.25},
        {tone, light, 5.0 / 8, 11.0 / 16, 9.0 / 16, 0.75, 5.0 / 8 + tone,
         light + 5.0 / 8},
        {tone, 1.0 / 8, 25.0 / 64, 11.0 / 16, 55.0 / 64, 11.0 / 16,
         25.0 / 64 + tone, 1.0 / 8 + 25.0 / 64}},
       4},
      // PKH+, alpha 1 throughout: B+, C+ and A+ give each v_e 1; A- twice
      // gives A v_i 2^53, then A v_e 2^53, v_net 0. ABC-: the v_e sum left
      // to right, (2^53 + 1) + 1, rounds to 2^53 twice, so v_sum is 0 and
      // nothing changes; any other order would give 2^53 + 2.
      {"a three-cue compound sums in written order",
       "design: order\nG: fixed B+/C+/A+/2A- | ABC-\n",
       order,
       "PKH+ order G.txt",
       {"B", "C", "A", "ABC-"},
       {{1, 1, 0, 1, 1, 1, 2}, {1, 1, 0, 1, 1, 1, 2}},
       2},
      // A probe changes nothing: A+ from fresh gives A v_e 1/4, alpha 3/4,
      // and the shuffled block of probes after it leaves every value so
      // (B at its start), reporting its compound without the mark.
      {"a probe phase learns nothing",
       "G: fixed A+ | ?A-/?AB+\n",
       Halves(),
       "PKH hand G.txt",
       {"A", "B", "AB+"},
       {{0.25, 0, 0.75, 0.5, 0.25}, {0.25, 0, 0.75, 0.5, 0.25}},
       2},
      // ... nor among learning trials: A+, then A+ with v_sum 1/4 gives A
      // v_e 3/8 + 1/4 = 5/8, alpha 3/8 + 3/8; the probes between them, one
      // of them of three cues, count for nothing.
      {"probes among learning trials",
       "G: fixed A+/?B+/?ABC-/A+\n",
       Halves(),
       "PKH hand G.txt",
       {"A", "B", "C", "ABC-"},
       {{5.0 / 8, 0, 0, 0.75, 0.5, 0.5, 5.0 / 8}},
       1},
      // Three-cue trial from fresh: v_sum 0, each v_e 1 · 1/2 · 1/2 = 1/4,
      // each alpha 1/2 + 1/4; the compound 3/4. Then X- with v_sum 1/4:
      // X v_i 1/4 · 3/4 / 2 = 3/32, alpha 1/8 + 3/8 = 1/2. The trial is
      // the last phase's compound, reported by default.
      {"a three-cue trial updates every cue",
       "G: fixed AXB+/X-\n",
       Halves(),
       "PKH hand G.txt",
       {"A", "X", "B", "AXB+"},
       {{0.25, 0.25 - 3.0 / 32, 0.25, 0.75, 0.5, 0.75, 0.75 - 3.0 / 32}},
       1},
  };
  for (const HandCase& c : cases) {
    for (const bool scalar : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (scalar ? ", scalar" : ", fastest"));
      const std::vector<GroupRun> runs = RunAll(Read(c.text), c.params, scalar);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].file, c.file);
      EXPECT_EQ(runs[0].titles, c.titles);
      ASSERT_EQ(runs[0].rows.size(), static_cast<std::size_t>(c.row_count));
      for (std::size_t r = 0; r < c.rows.size(); ++r) {
        EXPECT_EQ(runs[0].rows[r], c.rows[r]) << "row " << r + 1;
      }
    }
  }
}

TEST(RunDesignTest, GroupsDrawOneAfterAnotherAndFixedPhasesDrawNothing) {
  // Group S meets the same shuffles alone and after a fixed group, other
  // ones after a shuffled group.
  RunParameters params = Halves();
  params.subjects = 2;
  const std::string shuffled = "S: 2A+/AB-/B+ | 3AB+/B-\n";
  const auto last = [&](const std::string& text) {
    return RunAll(Read("design: D\n" + text), params, false).back().rows;
  };
  const auto alone = last(shuffled);
  EXPECT_EQ(last("F: fixed A+/B-/AB+\n" + shuffled), alone);
  EXPECT_NE(last("F: A+/B-/AB+\n" + shuffled), alone);
}

// 21 cues; trials of one to five cues, a block of 191 trials, a fixed
// phase between shuffled ones, probes among wide and narrow trials and a
// phase of probes alone.
constexpr std::string_view kWide =
    "design: wide\n"
    "G: 20ABC+/20DEF-/10GHIJ+/10KLMN-/20OP+/10Q-/10RST+/10?ABCDE+ | "
    "fixed 2ABCD+/EFG-/(H1)+ | 30AEIM+/30BFJN-/30CGK+/10DHLO-/10PQRS+ | "
    "5T-/5S+/5?ST+/5?T- | 3?A+/3?BC-\n"
    "H: 120ABCD+/41EFGH-/30IJK+ | 12LMNOP+/12QRST-/12(H1)A-\n";

// Groups whose subjects all meet one order (one trial type a block, fixed
// blocks, probes), and a group of shuffled blocks around blocks of one
// trial, whose draws are skipped but still counted.
constexpr std::string_view kOneOrder =
    "design: one\n"
    "A: 20A+ | 10AX+ | fixed 3A+/2AX-/?X+ | 4X-\n"
    "B: fixed 40A+/40A- | 7B+/7?A-\n"
    "C: 5A+/5B- | 6AB+ | 3A-/3X+/3B+ | 2X-\n";

// Every group of `text` run as the plain loop runs it, on both kernels and
// on one thread and several.
void ExpectThePlainLoopsBits(std::string_view text) {
  const Design design = Read(text);
  for (const auto& rule : testing_support::RuleCases()) {
    for (const int subjects : {1, 7, 65, 150}) {
      RunParameters params = rule.params;
      params.subjects = subjects;
      for (std::size_t g = 0; g < design.groups.size(); ++g) {
        const GroupDesign group = BuildGroupDesign(design, g, params.lambda);
        RandomSource plain(4242);
        const BlockCurves expected =
            testing_support::PlainGroup(group, params, plain);
        for (const bool scalar : {false, true}) {
          for (const int threads : {1, 3}) {
            RandomSource source(4242);
            ExecutionOptions execution;
            execution.threads = threads;
            execution.scalar_kernel = scalar;
            EXPECT_TRUE(testing_support::Identical(
                RunGroup(group, params, source, execution), expected))
                << rule.name << ", group " << group.group_name << ", "
                << subjects << " subjects, " << threads << " threads, "
                << (scalar ? "scalar" : "fastest") << " kernel";
            EXPECT_EQ(source.state(), plain.state());
          }
        }
      }
    }
  }
}

TEST(RunDesignTest, WideGroupsAreThePlainLoopsBitsOnEveryKernelAndThread) {
  ExpectThePlainLoopsBits(kWide);
}

TEST(RunDesignTest,
     GroupsOfOneOrderAreThePlainLoopsBitsOnEveryKernelAndThread) {
  ExpectThePlainLoopsBits(kOneOrder);
}

}  // namespace
}  // namespace pkhsim
