#ifndef PKHSIM_MODEL_SPREAD_SUMS_H_
#define PKHSIM_MODEL_SPREAD_SUMS_H_

// The sums a run forms, on request, for the spread of its values across
// subjects: per block, of each cue's v_net (v_e - v_i) and alpha and of
// each reported compound's summed v_net.
//
// Each value is taken as its difference d from the first subject's value
// (the shift), and d and d·d are summed, subject after subject, in subject
// order as the means' sums are: so the same bytes for any thread count and
// either kernel. Why shifted: the plain sum of squares, Σx² - (Σx)²/n,
// cancels away every digit when the values lie near each other (alphas a
// hair apart, strengths near their asymptote), while differences from a
// value among them are small there and their squares keep the digits.
// Why not Welford's update: it divides once per value, and the fold must
// stay cheap beside the kernel.

#include "model/floating_point_contract.h"

#include <cstdint>
#include <vector>

#include "model/subject_kernel.h"

namespace pkhsim {

class BlockCurves;

class SpreadSums {
 public:
  SpreadSums() = default;
  // For `cues` cues, the compounds `compounds` (each its cue numbers, summed
  // in this order) and rows 1 to `rows`.
  SpreadSums(std::int32_t cues,
             std::vector<std::vector<std::int32_t>> compounds,
             std::int32_t rows);

  // Adds `count` subjects' states after block `row`, in order; `starts`
  // when values[0] is the run's first subject, whose values become the
  // shifts. The values share one layout.
  void Fold(std::int32_t row, const kernel::CueValues* values,
            std::int32_t count, bool starts);

  // The same for records as RecordStates writes them: `count` subjects one
  // after another, each v_e, v_i and alpha of cues 1 to K.
  void FoldRecorded(std::int32_t row, const double* records, std::int32_t count,
                    bool starts);

  // Sets this one's sums of rows first_row on to those of `part`, whose
  // rows (from 1) are these rows, as many as it has.
  void SetRows(std::int32_t first_row, const SpreadSums& part);

  // Sets the sample standard deviations (denominator n - 1) of `subjects`
  // subjects' values into `curves`: NaN for all with fewer than two.
  void Finish(std::int32_t subjects, BlockCurves& curves) const;

 private:
  // Sums of one kind of value: per row, `width` shifts, sums of d and sums
  // of d·d, each row-major.
  struct Sums {
    std::int32_t width = 0;
    std::vector<double> shift;
    std::vector<double> sum;
    std::vector<double> squares;
  };

  // The cues' sums of `row`.
  kernel::SpreadRow RowOf(std::int32_t row);
  // Sets the shifts when `starts`, and folds the compounds.
  template <typename Values>
  void FoldShiftsAndCompounds(std::int32_t row, const Values& values,
                              std::int32_t count, bool starts);

  std::int32_t cues_ = 0;
  std::vector<std::vector<std::int32_t>> compounds_;
  Sums v_net_;
  Sums alpha_;
  Sums compound_;
};

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_SPREAD_SUMS_H_
