#ifndef PKHSIM_MODEL_SUBJECT_STATES_H_
#define PKHSIM_MODEL_SUBJECT_STATES_H_

// Every subject's own state after every block: the curves the means are
// made of, handed over a few subjects at a time in subject order, so that
// a caller can stream them to a file in memory that does not grow with the
// subjects.

#include "model/floating_point_contract.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "model/design.h"
#include "model/group_design.h"
#include "model/simulation.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

// A few consecutive subjects of one group, after every block.
struct SubjectBatch {
  std::int32_t group;  // from 1, in the design's written order
  const GroupDesign& design;
  std::int32_t first_subject;  // from 1
  std::int32_t count;
  // Row-major, then subject by subject: the v_e, v_i and alpha of cues 1 to
  // K of subject first_subject + i after row r (from 1) start at
  // ((r - 1) · count + i) · 3 · K.
  std::span<const double> states;

  double VE(std::int32_t subject, std::int32_t cue, std::int32_t row) const {
    return states[Index(subject, cue, row)];
  }
  double VI(std::int32_t subject, std::int32_t cue, std::int32_t row) const {
    return states[Index(subject, cue, row) + 1];
  }
  double Alpha(std::int32_t subject, std::int32_t cue, std::int32_t row) const {
    return states[Index(subject, cue, row) + 2];
  }

 private:
  // `subject` from 0 within the batch, `cue` and `row` from 1.
  std::size_t Index(std::int32_t subject, std::int32_t cue,
                    std::int32_t row) const {
    const auto cues = static_cast<std::size_t>(design.cue_count());
    return ((static_cast<std::size_t>(row - 1) *
                 static_cast<std::size_t>(count) +
             static_cast<std::size_t>(subject)) *
                cues +
            static_cast<std::size_t>(cue - 1)) *
           3;
  }
};

// The subjects of a batch: one vector of the vector kernel, so that a
// batch's text (about 0.4 MB a subject for the built-in experiments) stays
// small.
inline constexpr std::int32_t kSubjectsPerBatch = 4;

// Simulates params.subjects subjects of every group of `design` exactly as
// RunDesign does with params.seed (already chosen: kMinSeed to kMaxSeed),
// in batches of kSubjectsPerBatch (the last of a group fewer). `format`
// turns each batch into text on one of execution.threads threads, several
// at once; `write` gets the texts on the calling thread in order (group by
// group, subject by subject), so the bytes are the same for any number of
// threads. At most a few batches per thread are held at a time. Throws
// RunStopped once execution.stop is requested, and what `format` or
// `write` throw, after the threads have stopped.
void StreamSubjectStates(
    const Design& design, const RunParameters& params,
    const ExecutionOptions& execution,
    const std::function<std::string(const SubjectBatch&)>& format,
    const std::function<void(const std::string&)>& write);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_SUBJECT_STATES_H_
