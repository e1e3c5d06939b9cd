#ifndef PKHSIM_TEXTS_H_
#define PKHSIM_TEXTS_H_

// The texts of the files a run writes, made from its results in memory
// (pkhsim/run.h), byte for byte what pkhsim-cli writes for the same run:
// every front end that offers a file gets its text here (these functions
// touch no file), and writes it with WriteFiles (pkhsim/files.h).

#include <cstddef>
#include <string>
#include <string_view>

#include "pkhsim/parameters.h"
#include "pkhsim/results.h"
#include "pkhsim/run.h"

namespace pkhsim {

// "PKH NAME GROUP.txt" or "PKH+ NAME GROUP.txt", NAME the design's name and
// GROUP the group's ("PKH Kestrovane expt1.txt" for the built-in
// experiments): the name of group `group`'s results file.
std::string ResultsFileName(LearningModel rule, const TableSource& group);

// The whole text of the results file of `run`'s group `group` (an index
// into run.groups): the nine header lines (seed, the five parameters as
// entered and subjects, ended by CR LF), the column titles (the group's
// cues' v_net, their alpha, its reported compounds) and one row per block,
// each ended by a bare CR. Numbers are written with `decimal_separator`
// (the user's number locale's; "." by default) and at most 7 significant
// digits for the parameters, 15 for the means.
std::string ResultsFileText(const RuleResults& run, std::size_t group,
                            std::string_view decimal_separator = ".");

// "PKH NAME.csv" or "PKH+ NAME.csv": the name of the tidy CSV of a run of
// the design named `design`.
std::string TidyCsvName(LearningModel rule, std::string_view design);

// The whole tidy CSV of `run`: one row per group, block and cue or
// reported compound, the columns
//   model,experiment,phase,block,cue,v_net,alpha[,v_net_sd,alpha_sd,n],
//   block_in_phase,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed
// (RFC 4180, CR LF line ends, '.' as decimal point, 17 significant digits;
// Inf, -Inf, NaN). The spread's columns with `spread`, from results that
// carry it (RunOptions::execution.spread); without, they are left out
// whether or not the results carry them.
std::string TidyCsvText(const RuleResults& run, bool spread);

}  // namespace pkhsim

#endif  // PKHSIM_TEXTS_H_
