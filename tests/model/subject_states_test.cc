/*
 * Checks that StreamSubjectStates hands over per-subject states that add up to the same means, bit
 * for bit, as RunDesign gives, whatever the thread count or kernel. Stream drives the run: its
 * first handler turns a batch into text, and its second parses that text and folds it into running
 * sums. The second handler changes shared results without a lock, so it needs its calls one at a
 * time, groups ascending and subjects in order. The last test covers how a failure in either
 * handler, or a stop request, leaves the call.
 */
#include "model/subject_states.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/built_in_design.h"
#include "model/simulation.h"
#include "pkhsim/stop_flag.h"
#include "tests/support/rule_cases.h"

namespace pkhsim {
namespace {

// 4·5 + 3 subjects: batches of four and a short last one.
constexpr std::int32_t kSubjects = 23;

// Every subject's states of every group, folded as the means are folded,
// and each batch's place, as the handlers see them.
struct Streamed {
  // Grows by one entry when a group's first batch is written; holds totals, which the test divides
  // by the subject count.
  std::vector<BlockCurves> sums;  // per group
  std::string order;              // "group:first+count;" per batch
};

Streamed Stream(const RunParameters& params, std::int32_t threads,
                bool scalar) {
  ExecutionOptions execution;
  execution.threads = threads;
  execution.scalar_kernel = scalar;
  Streamed out;
  const Design design = BuiltInDesign();
  StreamSubjectStates(
      design, params, execution,
      [](const SubjectBatch& batch, std::string& text) {
        // The batch's states as text that reads back exactly.
        text += std::to_string(batch.group) + ":" +
                std::to_string(batch.first_subject) + "+" +
                std::to_string(batch.count) + ";";
        for (const double value : batch.states) {
          // The longest finite double in this form, sign, 13 hex digits, exponent and comma, takes
          // 25 characters and the terminator, so 32 is enough.
          char cell[32];
          std::snprintf(cell, sizeof cell, "%a,", value);
          text += cell;
        }
        text += "\n";
      },
      [&](const std::string& text) {
        const std::size_t colon = text.find(':');
        const std::size_t semicolon = text.find(';');
        out.order += text.substr(0, semicolon + 1);
        const int group = std::stoi(text.substr(0, colon));
        // stoi stops at the first character that is no digit: for "1:9+8;0x1p-1," the text from
        // after the plus sign gives 8.
        const int count = std::stoi(text.substr(text.find('+') + 1));
        const GroupDesign g = BuildGroupDesign(
            design, static_cast<std::size_t>(group - 1), params.lambda);
        // A group number above the entries so far means a new group has begun. This and the use of
        // back() below hold only while groups arrive as 1, 2, 3 without going back.
        if (out.sums.size() < static_cast<std::size_t>(group)) {
          out.sums.emplace_back(g.cue_count(), RowCountOf(g));
        }
        std::vector<double> states;
        // Each value ends in a comma, so stepping past it lands on the next value or on the
        // closing newline; a batch without values ends at once.
        for (std::size_t at = semicolon + 1; text[at] != '\n';) {
          std::size_t end = text.find(',', at);
          states.push_back(std::strtod(text.c_str() + at, nullptr));
          at = end + 1;
        }
        const SubjectBatch batch{group, g, 0, count, states};
        BlockCurves& sums = out.sums.back();
        for (int i = 0; i < count; ++i) {
          for (int r = 1; r <= sums.row_count(); ++r) {
            for (int c = 1; c <= sums.cue_count(); ++c) {
              // Floating-point addition depends on order: adding v_e first and then taking v_i
              // away, subject by subject, is what lets the totals match the run's bits. Adding the
              // difference v_e - v_i could round differently.
              sums.v_net(c, r) =
                  (batch.VE(i, c, r) + sums.v_net(c, r)) - batch.VI(i, c, r);
              sums.alpha(c, r) = batch.Alpha(i, c, r) + sums.alpha(c, r);
            }
          }
        }
      });
  return out;
}

TEST(SubjectStatesTest, EverySubjectInOrderSummingToTheRunsMeans) {
  for (const testing_support::RuleCase& rule : testing_support::RuleCases()) {
    RunParameters params = rule.params;
    params.subjects = kSubjects;
    RunOptions options;
    options.seed = 4242;
    std::vector<BlockCurves> means;
    RunDesign(
        BuiltInDesign(), params,
        [&](const GroupResults& results) { means.push_back(results.curves); },
        options);
    std::string first_order;
    for (const int threads : {1, 3, 7}) {
      for (const bool scalar : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << rule.name << ", " << threads << " threads, "
                     << (scalar ? "scalar" : "fastest"));
        const Streamed streamed = Stream(params, threads, scalar);
        // Must hold before the loop below indexes the streamed sums by the means' groups.
        ASSERT_EQ(streamed.sums.size(), means.size());
        for (std::size_t g = 0; g < means.size(); ++g) {
          const BlockCurves& sums = streamed.sums[g];
          for (int r = 1; r <= sums.row_count(); ++r) {
            for (int c = 1; c <= sums.cue_count(); ++c) {
              ASSERT_TRUE(testing_support::SameBits(
                  sums.v_net(c, r) / kSubjects, means[g].v_net(c, r)));
              ASSERT_TRUE(testing_support::SameBits(
                  sums.alpha(c, r) / kSubjects, means[g].alpha(c, r)));
            }
          }
        }
        // The first combination, one thread with the fastest kernel, sets the order that the other
        // five must repeat.
        if (first_order.empty()) first_order = streamed.order;
        EXPECT_EQ(streamed.order, first_order);
      }
    }
    // Batches of 65,536 values at most, in whole vectors: 8 subjects of
    // experiment 1's 7,488, 16 (the most) of experiment 2's 1,920.
    EXPECT_EQ(first_order.substr(0, 33), "1:1+8;1:9+8;1:17+7;2:1+16;2:17+7;");
  }
}

TEST(SubjectStatesTest, AFailureOrAStopEndsTheStreamAndIsThrown) {
  RunParameters params;
  params.subjects = 200;
  params.seed = 7;
  ExecutionOptions execution;
  execution.threads = 4;
  int writes = 0;
  EXPECT_THROW(StreamSubjectStates(
                   BuiltInDesign(), params, execution,
                   [](const SubjectBatch& batch, std::string& text) {
                     if (batch.first_subject > 40) {
                       throw std::runtime_error("full");
                     }
                     text = "x";
                   },
                   [&](const std::string&) { ++writes; }),
               std::runtime_error);
  // With batches of eight, those starting at 1, 9, 17, 25 and 33 pass and the one at 41 throws, so
  // five writes can come before the failure; the bound leaves some room.
  EXPECT_LE(writes, 10);
  EXPECT_THROW(
      StreamSubjectStates(
          BuiltInDesign(), params, execution,
          [](const SubjectBatch&, std::string& text) { text = "x"; },
          [](const std::string&) { throw std::runtime_error("disk"); }),
      std::runtime_error);
  // The request comes from inside the write handler, so the run is already under way, and it must
  // reach the run through the flag given to execution.
  StopFlag stop;
  execution.stop = stop;
  EXPECT_THROW(StreamSubjectStates(
                   BuiltInDesign(), params, execution,
                   [&](const SubjectBatch&, std::string& text) { text = "x"; },
                   [&](const std::string&) { stop.RequestStop(); }),
               RunStopped);
}

}  // namespace
}  // namespace pkhsim
