#ifndef PKHSIM_CLI_SWEEP_COMMANDS_H_
#define PKHSIM_CLI_SWEEP_COMMANDS_H_

#include <cstdint>
#include <optional>

#include "cli/interruption.h"
#include "cli/options.h"
#include "cli/picture_functions.h"
#include "design_files/design_choice.h"

namespace pkhsim::cli {

// `sweep`: runs the grid (or one shard of it) and writes its table, and
// with --plot its pictures; the seed and the files written go to stdout.
// `chosen` is the design --design names, already read (none: the built-in
// design); `clock_state` seeds the drawing of a seed when none is given;
// `pictures` is the picture module, loaded when --plot is given. Returns
// the exit status.
int SweepCommand(const Options& options,
                 const std::optional<design_files::ChosenDesign>& chosen,
                 const Interruption& interruption, std::uint64_t clock_state,
                 const PictureFunctions* pictures);

// `sweep-merge`: joins shards into the unsharded table; a termination
// signal stops it with nothing written.
int SweepMergeCommand(const Options& options, const Interruption& interruption);

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_SWEEP_COMMANDS_H_
