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

// The most subjects of a batch: four vectors of the vector kernel. A
// group's batches hold as many subjects as give at most kBatchValues
// values of their states (about 1.5 MB of text), in whole vectors where
// more than one, and at least one subject however large: so that a batch
// is written in one piece with one hand-over between the threads, and
// held in little memory.
inline constexpr std::int32_t kSubjectsPerBatch = 16;
inline constexpr std::size_t kBatchValues = std::size_t{1} << 16;

// Simulates params.subjects subjects of every group of `design` exactly as
// RunDesign does with params.seed (already chosen: kMinSeed to kMaxSeed),
// in batches of up to kSubjectsPerBatch (the last of a group fewer). `format`
// appends each batch's text to an empty string on one of
// execution.threads threads, several at once (the strings are kept and
// reused, so that their memory is not made afresh for every batch);
// `write` gets the texts on the calling thread in order (group by group,
// subject by subject), so the bytes are the same for any number of
// threads. At most a few batches per thread are held at a time. Throws
// RunStopped once execution.stop is requested, and the first of what
// `format` or `write` throw, after the threads have stopped.
void StreamSubjectStates(
    const Design& design, const RunParameters& params,
    const ExecutionOptions& execution,
    const std::function<void(const SubjectBatch&, std::string& text)>& format,
    const std::function<void(const std::string&)>& write);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_SUBJECT_STATES_H_
