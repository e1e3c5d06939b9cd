#ifndef PKHSIM_MODEL_SUBJECT_KERNEL_H_
#define PKHSIM_MODEL_SUBJECT_KERNEL_H_

// The run's inner loop: whole subjects simulated block by block, several at
// once in one thread. It computes exactly what ApplyTrial and the trial
// order's shuffle compute, in the same order and in IEEE double precision
// without fused operations, so its results are bit for bit those of the
// plain loop; it is only arranged for speed. Two kernels do it: a scalar
// one, which runs everywhere, and one on AVX2 vectors of four subjects,
// chosen at run time where the processor has it.

#include "model/floating_point_contract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/group_design.h"
#include "model/random_source.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

class BlockCurves;

namespace kernel {

// A trial of one or two cues prepared for the loop: slot 1's cue, and where
// slot 2 is read and written. An empty slot 2 reads cue 0 (whose strengths
// stay 0) and writes the spare entry (PreparedGroup::spare_entry), from
// which no cue's value is ever computed, so the loop needs no test for it. A
// probe, which changes nothing, is a trial of no cue: slot 1 is the spare
// entry, slot 2 empty, so that it reads and writes the spare entry alone, and
// no cue's value depends on it.
struct Trial {
  std::int32_t cue1;
  std::int32_t read2;
  std::int32_t write2;
  double outcome;
};

// A phase: `block_count` blocks of the trials of one block, shuffled at
// every block, or presented in written order when `fixed`. Every trial of
// the phase fills `width` slots, the widest trial's cues: with width 2,
// `trials` holds them; wider, `reads`, `writes` and `outcomes` do, slot j
// of trial i at i × width + j, an unused slot reading cue 0 and writing the
// spare entry as slot 2 does above (every slot of a probe unused).
struct Phase {
  std::int32_t block_count;
  std::int32_t trial_type_count;  // trials of one block
  bool fixed;
  std::int32_t width;
  std::vector<Trial> trials;  // in written order
  std::vector<std::int32_t> reads;
  std::vector<std::int32_t> writes;
  std::vector<double> outcomes;
  // PowerOfTwoShift(trial_type_count): the shuffle's draws give their
  // positions by a shift alone where it is not 0.
  std::int32_t draw_shift;
  // The same cues as byte offsets into the vector kernel's per-cue state
  // (kOffsetScale bytes a cue), which it adds to addresses unscaled. Made
  // here, outside the kernel's file, which must not emit library code.
  static constexpr std::int32_t kOffsetScale = 32;
  std::vector<Trial> trial_offsets;
  std::vector<std::int32_t> read_offsets;
  std::vector<std::int32_t> write_offsets;
};

// One group of a design as the kernels run it: its phases prepared for the
// loop and the counts a run sizes its records and draws by.
struct PreparedGroup {
  std::int32_t cue_count;
  // Cue cue_count + 1: where an unused slot writes.
  std::int32_t spare_entry;
  std::int32_t row_count;
  std::vector<Phase> phases;
  std::int64_t trials_per_subject;
  // Draws per subject: one per trial of every shuffled phase.
  std::uint64_t draws_per_subject;
  // Whether every subject meets the same trials in the same order: every
  // phase presents one trial type a block, or its block in written order.
  // The subjects then go through the same states, bit for bit, and the
  // kernels take one of them through the blocks and hand its values over
  // for all.
  bool alike;
  // The cues of each reported compound, in its written order.
  std::vector<std::vector<std::int32_t>> compounds;
};

// `group` prepared for the loop. It must keep to the limits of design.h
// (which the design reader enforces); asserted, not checked.
PreparedGroup Prepare(const GroupDesign& group);

// Doubles in one subject's record: v_e, v_i and alpha of every cue after
// every block, row-major (row 1's cues first).
std::size_t RecordSize(const PreparedGroup& design);

// Which kernel simulates.
enum class Kernel { kScalar, kVector };

// The vector kernel where this processor can run it, else the scalar one.
Kernel FastestKernel();

// The most subjects one Simulate call of `kernel` takes through each block
// together.
std::int32_t SubjectsPerCall(Kernel kernel);

// Subjects taken through each block together that give one thread the most
// trials a second.
std::int32_t FastestTogether(Kernel kernel);

// How a kernel lays out one subject's values.
enum class CueLayout {
  // v_e, v_i and alpha each an array indexed by cue number.
  kArrays,
  // Per cue number, four doubles: v_e, v_i, alpha and one unused, for cue
  // numbers 0 to the group's cues rounded up to a multiple of four (the
  // AVX2 fold reads four cues at a time). Each cue's four start 16-byte
  // aligned.
  kInterleaved,
};

// A subject's v_e, v_i and alpha of cue c (1 to K), as a kernel holds them.
class CueValues {
 public:
  static constexpr std::ptrdiff_t kInterleavedStride = 4;  // doubles a cue

  CueValues() = default;

  // Values in three arrays indexed by cue number.
  static CueValues Arrays(const double* v_e, const double* v_i,
                          const double* alpha) {
    return CueValues(CueLayout::kArrays, v_e, v_i, alpha, 1);
  }
  // Values in the kInterleaved layout, `cue0` pointing at cue 0's v_e.
  static CueValues Interleaved(const double* cue0) {
    return CueValues(CueLayout::kInterleaved, cue0, cue0 + 1, cue0 + 2,
                     kInterleavedStride);
  }

  CueLayout layout() const { return layout_; }
  double VE(std::int32_t c) const { return v_e_[c * stride_]; }
  double VI(std::int32_t c) const { return v_i_[c * stride_]; }
  double Alpha(std::int32_t c) const { return alpha_[c * stride_]; }
  // Cue 0's v_e; in the kInterleaved layout, the start of all the values.
  const double* cue0() const { return v_e_; }

 private:
  CueValues(CueLayout layout, const double* v_e, const double* v_i,
            const double* alpha, std::ptrdiff_t stride)
      : layout_(layout), v_e_(v_e), v_i_(v_i), alpha_(alpha), stride_(stride) {}

  CueLayout layout_ = CueLayout::kArrays;
  const double* v_e_ = nullptr;
  const double* v_i_ = nullptr;
  const double* alpha_ = nullptr;
  std::ptrdiff_t stride_ = 1;  // doubles from one cue's value to the next
};

// Receives the state of the subjects of a Simulate call after each block:
// for each row (from 1) in order, the subjects first to first + count - 1 of
// the call (values[i] is subject first + i's, all in one layout), once for
// each run of `together` subjects; the runs one after another, each through
// all its rows, or, for a group whose subjects are alike, all the runs at
// each row before the next row (their values all those of one subject).
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  virtual void Put(std::int32_t row, std::int32_t first, std::int32_t count,
                   const CueValues* values) = 0;
};

// Simulates `count` consecutive subjects, `together` of them (at most
// SubjectsPerCall(kernel); 0 for that many) through each block at a time:
// the vector kernel takes at least four (one vector), and the scalar kernel
// always takes SubjectsPerCall(Kernel::kScalar), whatever `together` says.
// The first draws from a source in state `first_state`; each later one
// starts draws_per_subject draws on, exactly where a sequential run would.
// For each run of `together` subjects, every row in order.
void Simulate(const PreparedGroup& design, const RunParameters& params,
              std::uint64_t first_state, std::int32_t count, BlockSink& sink,
              Kernel kernel = FastestKernel(), std::int32_t together = 0);

// Simulate in pieces: a batch of subjects kept between their blocks (their
// strengths, associabilities, trial orders and draws) in memory of its
// own, so that a run can take a batch through some rows on one thread and
// through the next on another, and take the same rows twice from a copy,
// to the same bits. `together` as for Simulate, resolved.
struct Subjects {
  const PreparedGroup* design;
  Kernel kernel;
  std::int32_t count;
  std::int32_t together;
};
inline constexpr std::size_t kSubjectsAlignment = 64;

Subjects SubjectsOf(const PreparedGroup& design, Kernel kernel,
                    std::int32_t count, std::int32_t together = 0);

// Bytes of memory the subjects take, aligned to kSubjectsAlignment.
std::size_t SubjectsBytes(const Subjects& subjects);

// Starts the subjects in `memory` before their first block, the first
// drawing from a source in state `first_state` as in Simulate.
void StartSubjects(const Subjects& subjects, const RunParameters& params,
                   std::uint64_t first_state, void* memory);

// Copies the subjects in `from` to `to` (both SubjectsBytes), all that
// their next blocks read.
void CopySubjects(const Subjects& subjects, const void* from, void* to);

// Takes the subjects in `memory`, which have gone through the rows before
// `first_row`, through rows first_row to last_row, handing each block to
// `sink` as Simulate does (for each run of `together` subjects, those
// rows in order).
void AdvanceSubjects(const Subjects& subjects, const RunParameters& params,
                     void* memory, std::int32_t first_row,
                     std::int32_t last_row, BlockSink& sink);

// Adds `count` subjects' states after block `row`, in order, into the sums
// of `curves`, as the recording rule adds them: v_net = (v_e + v_net) - v_i,
// alpha = alpha + sum. The values share one layout.
void FoldStates(std::int32_t cues, std::int32_t row, const CueValues* values,
                std::int32_t count, BlockCurves& curves);

// The sums of one row that the spread across subjects is made of
// (SpreadSums), each an array by cue, cue 1 at [0]: per value, the shift
// (the first subject's), the sum of the differences from it and the sum of
// their squares.
struct SpreadRow {
  const double* v_shift;
  double* v_sum;
  double* v_squares;
  const double* a_shift;
  double* a_sum;
  double* a_squares;
};

// Adds `count` subjects' states after one block, in order, into `row`: for
// v_net, d = ((v_e - v_i) - shift), sum = sum + d, squares = squares + d·d;
// for alpha the same with d = alpha - shift. With AVX2 where the values
// are in the vector kernel's layout, else one value at a time: the same
// operations either way. The values share one layout.
void FoldSpreadStates(std::int32_t cues, const SpreadRow& row,
                      const CueValues* values, std::int32_t count);

// FoldSpreadStates of `count` subjects' states as RecordStates writes them,
// from `records` on.
void FoldSpreadRecords(std::int32_t cues, const SpreadRow& row,
                       const double* records, std::int32_t count);

// Writes `count` subjects' states, one after another, each as v_e, v_i and
// alpha of cues 1 to `cues`, from `out` on. The values share one layout.
void RecordStates(std::int32_t cues, const CueValues* values,
                  std::int32_t count, double* out);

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

// 64 - k for a list of n = 2^k entries, 1 <= k <= 11; otherwise 0 (n = 1
// among them, whose shift of 64 C++ leaves undefined).
constexpr std::int32_t PowerOfTwoShift(std::int32_t n) {
  std::int32_t k = 1;
  while (k <= 11 && (std::int32_t{1} << k) != n) ++k;
  return k <= 11 ? 64 - k : 0;
}

// PositionOfDraw(bits, n) - 1, from 0, for n = 2^k and `shift` =
// PowerOfTwoShift(n): the top k bits of the draw. With m the draw's top 53
// bits, m·2^k / 2^53 is exact and its whole part is those k bits; u·n + 1
// is rounded only for u·n >= n - 1, where it can round up to n + 1, which
// PositionOfDraw keeps to n, the same as here.
inline std::int32_t PowerOfTwoIndex(std::uint64_t bits, std::int32_t shift) {
  return static_cast<std::int32_t>(bits >> shift);
}

}  // namespace kernel
}  // namespace pkhsim

#endif  // PKHSIM_MODEL_SUBJECT_KERNEL_H_
