#ifndef PKHSIM_OUTPUT_SUBJECT_CURVES_H_
#define PKHSIM_OUTPUT_SUBJECT_CURVES_H_

// Every subject's own curves in long form, with the conventions of the tidy
// CSV (RFC 4180, CR LF line ends, 17 significant digits that read back to
// the same doubles): one row per group, subject, block and cue, in that
// order.

#include "model/floating_point_contract.h"

#include <cstdint>
#include <string>

#include "model/design.h"
#include "model/subject_states.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

// experiment,subject,phase,block,cue,v_e,v_i,alpha and CR LF.
std::string SubjectCurvesHeader();

// Appends the rows of `batch`: the experiment column as the tidy CSV names
// the group, subjects from 1 within it, blocks counted across the phases.
void AppendSubjectRows(std::string& out, const SubjectBatch& batch);

// About how many bytes the file of a run of `design` with `params` takes:
// exact but for the numbers, each taken as 20 characters.
std::uint64_t SubjectCurvesSizeEstimate(const Design& design,
                                        const RunParameters& params);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_SUBJECT_CURVES_H_
