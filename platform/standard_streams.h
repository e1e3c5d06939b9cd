#ifndef PKHSIM_PLATFORM_STANDARD_STREAMS_H_
#define PKHSIM_PLATFORM_STANDARD_STREAMS_H_

namespace pkhsim::platform {

// A standard stream that is closed when the program starts would make the
// next file opened take its number, and output meant for it would land in a
// results file. Each closed one is opened on /dev/null the wrong way round,
// so that using it fails as using a closed stream does. Call first in main.
void GuardStandardDescriptors();

// Whether standard error is a terminal, where a progress line can be
// redrawn in place.
bool StandardErrorIsTerminal();

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_STANDARD_STREAMS_H_
