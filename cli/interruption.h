#ifndef PKHSIM_CLI_INTERRUPTION_H_
#define PKHSIM_CLI_INTERRUPTION_H_

#include <string.h>

#include <stop_token>
#include <string>

#include "platform/termination_signals.h"

namespace pkhsim::cli {

// The stop a termination signal requests, and which signal it was.
struct Interruption {
  std::stop_token stop;
  const platform::TerminationSignals* termination;

  // "stopped by SIGTERM": how a stop through a signal is reported.
  std::string StoppedBy() const {
    const char* name = sigabbrev_np(termination->received());
    return std::string("stopped by SIG") + (name != nullptr ? name : "?");
  }
};

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_INTERRUPTION_H_
