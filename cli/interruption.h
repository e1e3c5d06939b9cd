#ifndef PKHSIM_CLI_INTERRUPTION_H_
#define PKHSIM_CLI_INTERRUPTION_H_

#include <string.h>

#include <exception>
#include <iostream>
#include <string>

#include "model/simulation.h"
#include "pkhsim/stop_flag.h"
#include "platform/termination_signals.h"

namespace pkhsim::cli {

// The stop a termination signal requests, and which signal it was.
struct Interruption {
  StopFlag stop;
  const platform::TerminationSignals* termination;

  // "stopped by SIGTERM": how a stop through a signal is reported.
  std::string StoppedBy() const {
    const char* name = sigabbrev_np(termination->received());
    return std::string("stopped by SIG") + (name != nullptr ? name : "?");
  }
};

// Tells on stderr of the exception being handled, as the runner tells of a
// failed run: a stop by the signal that asked for it, anything else by its
// message. Call from a catch block.
inline void ReportFailure(const Interruption& interruption) {
  try {
    throw;
  } catch (const RunStopped&) {
    std::cerr << "pkhsim-cli: " << interruption.StoppedBy() << '\n';
  } catch (const std::exception& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
  }
}

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_INTERRUPTION_H_
