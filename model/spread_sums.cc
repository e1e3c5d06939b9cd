/*
 * Gathers, block by block, what the standard deviations across subjects need, and works them out
 * at the end. Fold and FoldRecorded take the same values in different layouts; both first set the
 * shifts, if the batch starts the run, and fold the compounds, then leave the cues' sums to the
 * kernel. That order matters, as the kernel is handed the shifts along with the sums. SetRows puts
 * blocks summed elsewhere in their place, and Finish writes the deviations into the curves.
 */
#include "model/floating_point_contract.h"

#include "model/spread_sums.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "model/simulation.h"

namespace pkhsim {
namespace {

// Subject i's values of a block, for either form the states come in.
struct StateValues {
  // Subjects count from 0 and cues from 1, in this and the two readers below, so the fold can use
  // any of them alike.
  const kernel::CueValues* values;
  double VE(std::int32_t i, std::int32_t c) const { return values[i].VE(c); }
  double VI(std::int32_t i, std::int32_t c) const { return values[i].VI(c); }
  double Alpha(std::int32_t i, std::int32_t c) const {
    return values[i].Alpha(c);
  }
};

// The same for values in the vector kernel's layout, read without the
// general stride: the compounds' fold reads them for every subject.
struct InterleavedValues {
  const kernel::CueValues* values;
  // A cue's v_e, v_i and alpha lie side by side, so one address serves all three reads.
  const double* At(std::int32_t i, std::int32_t c) const {
    return values[i].cue0() + kernel::CueValues::kInterleavedStride * c;
  }
  double VE(std::int32_t i, std::int32_t c) const { return At(i, c)[0]; }
  double VI(std::int32_t i, std::int32_t c) const { return At(i, c)[1]; }
  double Alpha(std::int32_t i, std::int32_t c) const { return At(i, c)[2]; }
};

// Reads flat records, where each subject takes up 3 · cues doubles.
struct RecordedValues {
  const double* records;
  std::int32_t cues;
  const double* At(std::int32_t i, std::int32_t c) const {
    // With 4 cues, subject 2 and cue 3 start at 3 · (2 · 4 + 2) = 30, so v_e, v_i and alpha are at
    // 30, 31 and 32. The index is widened before it is multiplied, so a large batch does not
    // overflow 32 bits.
    return records + 3 * (static_cast<std::ptrdiff_t>(i) * cues + (c - 1));
  }
  double VE(std::int32_t i, std::int32_t c) const { return At(i, c)[0]; }
  double VI(std::int32_t i, std::int32_t c) const { return At(i, c)[1]; }
  double Alpha(std::int32_t i, std::int32_t c) const { return At(i, c)[2]; }
};

// The subject's summed v_net of a compound, left to right in its written
// order, as the results file sums the means.
template <typename Values>
double CompoundOf(const Values& values, std::int32_t i,
                  const std::vector<std::int32_t>& cues) {
  // The compound must have at least one cue. Each cue's difference is formed before it is added,
  // so the terms are the net strengths themselves.
  double sum = values.VE(i, cues.front()) - values.VI(i, cues.front());
  for (std::size_t k = 1; k < cues.size(); ++k) {
    sum = sum + (values.VE(i, cues[k]) - values.VI(i, cues[k]));
  }
  return sum;
}

}  // namespace

SpreadSums::SpreadSums(std::int32_t cues,
                       std::vector<std::vector<std::int32_t>> compounds,
                       std::int32_t rows)
    : cues_(cues), compounds_(std::move(compounds)) {
  const auto size = [rows](std::int32_t width) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
  };
  for (Sums* sums : {&v_net_, &alpha_, &compound_}) {
    // The width comes from the member compounds_, because the parameter has already been moved
    // from.
    sums->width = sums == &compound_
                      ? static_cast<std::int32_t>(compounds_.size())
                      : cues;
    sums->shift.assign(size(sums->width), 0.0);
    sums->sum.assign(size(sums->width), 0.0);
    sums->squares.assign(size(sums->width), 0.0);
  }
}

// The pointers lead straight into this object's vectors, so what the kernel adds through them
// lands in the row's sums. With 3 cues, row 2 starts at index 3.
kernel::SpreadRow SpreadSums::RowOf(std::int32_t row) {
  const auto at =
      static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cues_);
  return {v_net_.shift.data() + at,   v_net_.sum.data() + at,
          v_net_.squares.data() + at, alpha_.shift.data() + at,
          alpha_.sum.data() + at,     alpha_.squares.data() + at};
}

template <typename Values>
void SpreadSums::FoldShiftsAndCompounds(std::int32_t row, const Values& values,
                                        std::int32_t count, bool starts) {
  const auto compounds = static_cast<std::size_t>(compound_.width);
  const std::size_t at = static_cast<std::size_t>(row - 1) * compounds;
  double* c_shift = compound_.shift.data() + at;
  double* c_sum = compound_.sum.data() + at;
  double* c_squares = compound_.squares.data() + at;
  // Only the batch with the run's first subject sets the shifts; later batches of the row must
  // reuse them, or their differences would not belong to the same sums. An empty batch has no
  // subject 0 to read.
  if (starts && count > 0) {
    const std::size_t cue_at =
        static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cues_);
    for (std::int32_t c = 1; c <= cues_; ++c) {
      v_net_.shift[cue_at + static_cast<std::size_t>(c - 1)] =
          values.VE(0, c) - values.VI(0, c);
      alpha_.shift[cue_at + static_cast<std::size_t>(c - 1)] =
          values.Alpha(0, c);
    }
    // A compound's shift is formed by the same function as its later values, so the first
    // subject's difference comes out as exactly 0 for finite values.
    for (std::size_t k = 0; k < compounds; ++k) {
      c_shift[k] = CompoundOf(values, 0, compounds_[k]);
    }
  }
  // Each compound's sums held while the subjects go in, in order.
  for (std::size_t k = 0; k < compounds; ++k) {
    const std::vector<std::int32_t>& cues = compounds_[k];
    const double shift = c_shift[k];
    // Carries on from what earlier batches left in the row, so the batches must come in subject
    // order for the additions to happen in the same order each time.
    double sum = c_sum[k];
    double squares = c_squares[k];
    for (std::int32_t i = 0; i < count; ++i) {
      const double d = CompoundOf(values, i, cues) - shift;
      sum = sum + d;
      squares = squares + d * d;
    }
    c_sum[k] = sum;
    c_squares[k] = squares;
  }
}

void SpreadSums::Fold(std::int32_t row, const kernel::CueValues* values,
                      std::int32_t count, bool starts) {
  // The count is tested first because values[0] does not exist in an empty batch. The first
  // subject's layout stands for all of them, so a batch must not mix layouts.
  if (count > 0 && values[0].layout() == kernel::CueLayout::kInterleaved) {
    FoldShiftsAndCompounds(row, InterleavedValues{values}, count, starts);
  } else {
    FoldShiftsAndCompounds(row, StateValues{values}, count, starts);
  }
  // Comes after the call above, which may just have set the shifts that RowOf passes on.
  kernel::FoldSpreadStates(cues_, RowOf(row), values, count);
}

void SpreadSums::FoldRecorded(std::int32_t row, const double* records,
                              std::int32_t count, bool starts) {
  FoldShiftsAndCompounds(row, RecordedValues{records, cues_}, count, starts);
  kernel::FoldSpreadRecords(cues_, RowOf(row), records, count);
}

void SpreadSums::SetRows(std::int32_t first_row, const SpreadSums& part) {
  for (auto [to, from] :
       {std::pair{&v_net_, &part.v_net_}, std::pair{&alpha_, &part.alpha_},
        std::pair{&compound_, &part.compound_}}) {
    // With 3 values per row, a part placed at first_row 5 is copied from index 12 on. The part
    // must have the same cues and compounds, and its rows must fit, since std::copy checks no
    // bounds.
    const std::size_t at = static_cast<std::size_t>(first_row - 1) *
                           static_cast<std::size_t>(to->width);
    std::copy(from->shift.begin(), from->shift.end(), to->shift.begin() + at);
    std::copy(from->sum.begin(), from->sum.end(), to->sum.begin() + at);
    std::copy(from->squares.begin(), from->squares.end(),
              to->squares.begin() + at);
  }
}

// Leaves the sums as they are. `subjects` must be the number folded into every row, as it is the
// divisor for all of them.
void SpreadSums::Finish(std::int32_t subjects, BlockCurves& curves) const {
  const auto deviations = [subjects](const Sums& sums) {
    std::vector<double> sd(sums.sum.size(),
                           std::numeric_limits<double>::quiet_NaN());
    // One subject has no spread to estimate, and n - 1 would be 0, so the NaNs stay.
    if (subjects < 2) return sd;
    const auto n = static_cast<double>(subjects);
    for (std::size_t i = 0; i < sd.size(); ++i) {
      // Σ(d - d̄)² = Σd² - d̄·Σd, d̄ = Σd / n; rounding may take a spread
      // of nearly nothing below 0.
      const double mean = sums.sum[i] / n;
      // Values 5, 7 and 9 with shift 5 give d = 0, 2, 4, so the sum is 6, the squares 20 and the
      // mean 2: (20 - 2 · 6) / 2 = 4, a deviation of 2. The shift needs no undoing, as moving all
      // values by a constant leaves their spread unchanged.
      double variance = (sums.squares[i] - mean * sums.sum[i]) / (n - 1.0);
      // A NaN is not below 0, so it passes this test and shows in the result instead of turning
      // into 0.
      if (variance < 0) variance = 0;
      sd[i] = std::sqrt(variance);
    }
    return sd;
  };
  curves.SetSpread(deviations(v_net_), deviations(alpha_),
                   static_cast<std::int32_t>(compounds_.size()),
                   deviations(compound_));
}

}  // namespace pkhsim
