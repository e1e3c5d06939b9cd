#ifndef PKHSIM_MODEL_SUBJECT_KERNEL_H_
#define PKHSIM_MODEL_SUBJECT_KERNEL_H_

// The run's inner loop: whole subjects simulated block by block, several at
// once in one thread. It computes exactly what ApplyTrial and
// ShuffleTrialOrder compute, in the same order and in IEEE double precision
// without fused operations, so its results are bit for bit those of the
// plain loop; it is only arranged for speed. Two kernels do it: a scalar
// one, which runs everywhere and is the reference, and one on AVX2 vectors
// of four subjects, chosen at run time where the processor has it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/experiment_design.h"
#include "model/random_source.h"
#include "model/run_parameters.h"

namespace pkhsim {

class BlockCurves;

namespace kernel {

// A trial type prepared for the loop. An empty slot 2 reads cue 0 (whose
// strengths stay 0) and writes a spare slot nobody reads, so the loop needs
// no test for it.
struct Trial {
  std::int32_t cue1;
  std::int32_t read2;
  std::int32_t write2;
  double outcome;
};

struct Phase {
  std::int32_t block_count;
  std::int32_t trial_type_count;
  std::array<Trial, kMaxTrialTypes> trials;  // trial type number - 1
};

struct Design {
  std::int32_t cue_count;
  std::int32_t row_count;
  std::array<Phase, kPhaseCount> phases;
  // Draws per subject: one per trial.
  std::uint64_t draws_per_subject;
};

Design Prepare(const ExperimentDesign& design);

// Doubles in one subject's record: v_e, v_i and alpha of every cue after
// every block, row-major (row 1's cues first).
std::size_t RecordSize(const Design& design);

// Which kernel simulates.
enum class Kernel { kScalar, kVector };

// The vector kernel where this processor can run it, else the scalar one.
Kernel FastestKernel();

// The most subjects a kernel takes through each block together.
std::int32_t LanesOf(Kernel kernel);

// Subjects taken through each block together that give one thread the most
// trials a second.
std::int32_t FastestTogether(Kernel kernel);

// A subject's v_e, v_i and alpha of cue c (1 to K), as a kernel holds them.
struct CueValues {
  const double* v_e;
  const double* v_i;
  const double* alpha;
  std::ptrdiff_t stride;  // doubles from one cue's value to the next

  double VE(std::int32_t c) const { return v_e[c * stride]; }
  double VI(std::int32_t c) const { return v_i[c * stride]; }
  double Alpha(std::int32_t c) const { return alpha[c * stride]; }
};

// Receives the state of the subjects of a Simulate call after each block:
// for each row (from 1) in order, the subjects first to first + count - 1 of
// the call (values[i] is subject first + i's), once for each run of
// `together` subjects.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  virtual void Put(std::int32_t row, std::int32_t first, std::int32_t count,
                   const CueValues* values) = 0;
};

// Simulates `count` consecutive subjects, `together` of them (at most
// LanesOf(kernel); 0 for that many) through each block at a time. The first
// draws from a source in state `first_state`; each later one starts
// draws_per_subject draws on, exactly where a sequential run would.
void Simulate(const Design& design, const RunParameters& params,
              std::uint64_t first_state, std::int32_t count, BlockSink& sink,
              Kernel kernel = FastestKernel(), std::int32_t together = 0);

// Adds `count` subjects' states after block `row`, in order, into the sums
// of `curves`, as the recording rule adds them: v_net = (v_e + v_net) - v_i,
// alpha = alpha + sum.
void FoldStates(std::int32_t cues, std::int32_t row, const CueValues* values,
                std::int32_t count, BlockCurves& curves);

// Writes one subject's state after block `row` into its record.
void RecordState(std::int32_t cues, std::int32_t row, const CueValues& values,
                 double* record);

// Writes `count` subjects' states, one after another, each as v_e, v_i and
// alpha of cues 1 to `cues`, from `out` on.
void RecordStates(std::int32_t cues, const CueValues* values,
                  std::int32_t count, double* out);

// Simulate with every subject's record written to `records` (count
// records of RecordSize doubles).
void SimulateSubjects(const Design& design, const RunParameters& params,
                      std::uint64_t first_state, std::int32_t count,
                      double* records, Kernel kernel = FastestKernel());

// The same, adding each subject's state after each block straight into the
// sums of `curves` as the recording rule adds them, in subject order: the
// subjects must be the next ones the sums await, all earlier subjects
// folded in already. Keeps no records.
void SimulateAndFold(const Design& design, const RunParameters& params,
                     std::uint64_t first_state, std::int32_t count,
                     BlockCurves& curves, Kernel kernel = FastestKernel());

// ⌊u·n + 1⌋ for the draw `bits` (u = its top 53 bits × 2^-53), for
// 1 <= n <= 2048, computed in whole numbers: ⌊m·n / 2^53⌋ + 1 with m the
// top 53 bits. The two agree except where u·n lies within rounding of a
// whole number: the two roundings (of u·n, then of u·n + 1) move it by at
// most 2^-42 together for n <= 2048, so only a fraction above 1 - 2^-42
// can round up to the next whole number. There this falls back on the
// double formula: so it is always DrawListPosition's position.
inline std::int32_t PositionOfDraw(std::uint64_t bits, std::int32_t n) {
  constexpr std::uint64_t kFraction = (std::uint64_t{1} << 53) - 1;
  constexpr std::uint64_t kNearWhole = kFraction - (std::uint64_t{1} << 11);
  const std::uint64_t m = bits >> 11;
  const std::uint64_t product = m * static_cast<std::uint64_t>(n);
  if ((product & kFraction) < kNearWhole) {
    return static_cast<std::int32_t>(product >> 53) + 1;
  }
  const auto position = static_cast<std::int32_t>(
      static_cast<double>(static_cast<std::int64_t>(m)) * 0x1.0p-53 *
          static_cast<double>(n) +
      1.0);
  return position < n ? position : n;
}

}  // namespace kernel
}  // namespace pkhsim

#endif  // PKHSIM_MODEL_SUBJECT_KERNEL_H_
