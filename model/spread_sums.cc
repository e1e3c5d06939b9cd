#include "model/spread_sums.h"

#include <cmath>
#include <limits>
#include <utility>

#include "model/simulation.h"

namespace pkhsim {
namespace {

// Subject i's values of a block, for either form the states come in.
struct StateValues {
  const kernel::CueValues* values;
  double VE(std::int32_t i, std::int32_t c) const { return values[i].VE(c); }
  double VI(std::int32_t i, std::int32_t c) const { return values[i].VI(c); }
  double Alpha(std::int32_t i, std::int32_t c) const {
    return values[i].Alpha(c);
  }
};

struct RecordedValues {
  const double* records;
  std::int32_t cues;
  const double* At(std::int32_t i, std::int32_t c) const {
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
    sums->width = sums == &compound_
                      ? static_cast<std::int32_t>(compounds_.size())
                      : cues;
    sums->shift.assign(size(sums->width), 0.0);
    sums->sum.assign(size(sums->width), 0.0);
    sums->squares.assign(size(sums->width), 0.0);
  }
}

template <typename Values>
void SpreadSums::FoldAny(std::int32_t row, const Values& values,
                         std::int32_t count, bool starts) {
  const auto at = [row](const Sums& sums) {
    return static_cast<std::size_t>(row - 1) *
           static_cast<std::size_t>(sums.width);
  };
  double* v_shift = v_net_.shift.data() + at(v_net_);
  double* v_sum = v_net_.sum.data() + at(v_net_);
  double* v_squares = v_net_.squares.data() + at(v_net_);
  double* a_shift = alpha_.shift.data() + at(alpha_);
  double* a_sum = alpha_.sum.data() + at(alpha_);
  double* a_squares = alpha_.squares.data() + at(alpha_);
  const auto compounds = static_cast<std::size_t>(compound_.width);
  double* c_shift = compound_.shift.data() + at(compound_);
  double* c_sum = compound_.sum.data() + at(compound_);
  double* c_squares = compound_.squares.data() + at(compound_);
  if (starts && count > 0) {
    for (std::int32_t c = 1; c <= cues_; ++c) {
      v_shift[c - 1] = values.VE(0, c) - values.VI(0, c);
      a_shift[c - 1] = values.Alpha(0, c);
    }
    for (std::size_t k = 0; k < compounds; ++k) {
      c_shift[k] = CompoundOf(values, 0, compounds_[k]);
    }
  }
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t c = 1; c <= cues_; ++c) {
      const double v = (values.VE(i, c) - values.VI(i, c)) - v_shift[c - 1];
      v_sum[c - 1] = v_sum[c - 1] + v;
      v_squares[c - 1] = v_squares[c - 1] + v * v;
      const double a = values.Alpha(i, c) - a_shift[c - 1];
      a_sum[c - 1] = a_sum[c - 1] + a;
      a_squares[c - 1] = a_squares[c - 1] + a * a;
    }
    for (std::size_t k = 0; k < compounds; ++k) {
      const double d = CompoundOf(values, i, compounds_[k]) - c_shift[k];
      c_sum[k] = c_sum[k] + d;
      c_squares[k] = c_squares[k] + d * d;
    }
  }
}

void SpreadSums::Fold(std::int32_t row, const kernel::CueValues* values,
                      std::int32_t count, bool starts) {
  FoldAny(row, StateValues{values}, count, starts);
}

void SpreadSums::FoldRecorded(std::int32_t row, const double* records,
                              std::int32_t count, bool starts) {
  FoldAny(row, RecordedValues{records, cues_}, count, starts);
}

void SpreadSums::Finish(std::int32_t subjects, BlockCurves& curves) const {
  const auto deviations = [subjects](const Sums& sums) {
    std::vector<double> sd(sums.sum.size(),
                           std::numeric_limits<double>::quiet_NaN());
    if (subjects < 2) return sd;
    const auto n = static_cast<double>(subjects);
    for (std::size_t i = 0; i < sd.size(); ++i) {
      // Σ(d - d̄)² = Σd² - d̄·Σd, d̄ = Σd / n; rounding may take a spread
      // of nearly nothing below 0.
      const double mean = sums.sum[i] / n;
      double variance = (sums.squares[i] - mean * sums.sum[i]) / (n - 1.0);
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
