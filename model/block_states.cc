// A block's states handed over by a kernel, folded into the sums or
// recorded: with AVX2 for the vector kernel's layout where the processor
// runs it, else one value at a time. The same additions in the same order
// either way.

#include "model/floating_point_contract.h"

#include <cstddef>

#include "model/kernel_internal.h"
#include "model/simulation.h"
#include "model/subject_kernel.h"

namespace pkhsim::kernel {
namespace {

// Whether the AVX2 fold and record take `values`: those in the
// kInterleaved layout, where the processor has AVX2. The vector kernel's
// always are; values made by hand in that layout take the plain loops on a
// processor without it.
bool WithAvx2([[maybe_unused]] const CueValues* values,
              [[maybe_unused]] std::int32_t count) {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  return count > 0 && values[0].layout() == CueLayout::kInterleaved &&
         FastestKernel() == Kernel::kVector;
#else
  return false;
#endif
}

// One subject's values of one cue.
struct CueCell {
  double v_e;
  double v_i;
  double alpha;
};

// FoldSpreadStates one value at a time, whatever holds the values:
// `cell(i, c)` gives subject i's values of cue c (from 1).
template <typename Cell>
void FoldSpreadInOrder(std::int32_t cues, const SpreadRow& row,
                       std::int32_t count, const Cell& cell) {
  for (std::int32_t c = 0; c < cues; ++c) {
    // Each sum held while the subjects go in, in order.
    const double v_shift = row.v_shift[c];
    const double a_shift = row.a_shift[c];
    double v_sum = row.v_sum[c];
    double v_squares = row.v_squares[c];
    double a_sum = row.a_sum[c];
    double a_squares = row.a_squares[c];
    for (std::int32_t i = 0; i < count; ++i) {
      const CueCell x = cell(i, c + 1);
      const double v = (x.v_e - x.v_i) - v_shift;
      v_sum = v_sum + v;
      v_squares = v_squares + v * v;
      const double a = x.alpha - a_shift;
      a_sum = a_sum + a;
      a_squares = a_squares + a * a;
    }
    row.v_sum[c] = v_sum;
    row.v_squares[c] = v_squares;
    row.a_sum[c] = a_sum;
    row.a_squares[c] = a_squares;
  }
}

}  // namespace

void FoldStates(std::int32_t cues, std::int32_t row, const CueValues* values,
                std::int32_t count, BlockCurves& curves) {
  double* v_net = &curves.v_net(1, row);
  double* alpha = &curves.alpha(1, row);
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (WithAvx2(values, count)) {
    internal::FoldInterleaved(cues, v_net, alpha, values, count);
    return;
  }
#endif
  for (std::int32_t c = 0; c < cues; ++c) {
    // Each sum held while the subjects go in, in order.
    double v = v_net[c];
    double a = alpha[c];
    for (std::int32_t i = 0; i < count; ++i) {
      v = (values[i].VE(c + 1) + v) - values[i].VI(c + 1);
      a = values[i].Alpha(c + 1) + a;
    }
    v_net[c] = v;
    alpha[c] = a;
  }
}

void FoldSpreadStates(std::int32_t cues, const SpreadRow& row,
                      const CueValues* values, std::int32_t count) {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (WithAvx2(values, count)) {
    internal::FoldSpreadInterleaved(cues, row, values, count);
    return;
  }
#endif
  FoldSpreadInOrder(cues, row, count, [values](std::int32_t i, std::int32_t c) {
    return CueCell{values[i].VE(c), values[i].VI(c), values[i].Alpha(c)};
  });
}

void FoldSpreadRecords(std::int32_t cues, const SpreadRow& row,
                       const double* records, std::int32_t count) {
  const auto stride = 3 * static_cast<std::ptrdiff_t>(cues);
  FoldSpreadInOrder(cues, row, count,
                    [records, stride](std::int32_t i, std::int32_t c) {
                      const double* at = records + i * stride + 3 * (c - 1);
                      return CueCell{at[0], at[1], at[2]};
                    });
}

void RecordStates(std::int32_t cues, const CueValues* values,
                  std::int32_t count, double* out) {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (WithAvx2(values, count)) {
    internal::RecordInterleaved(cues, values, count, out);
    return;
  }
#endif
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t c = 1; c <= cues; ++c) {
      *out++ = values[i].VE(c);
      *out++ = values[i].VI(c);
      *out++ = values[i].Alpha(c);
    }
  }
}

}  // namespace pkhsim::kernel
