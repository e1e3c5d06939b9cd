#ifndef PKHSIM_CLI_PICTURES_H_
#define PKHSIM_CLI_PICTURES_H_

#include "cli/picture_functions.h"

namespace pkhsim::cli {

// Loads the picture module (pkhsim-pictures.so) as LoadRunnerModuleSymbol
// finds it. Throws platform::SharedModuleError naming the file and the
// reason.
const PictureFunctions& LoadPictureFunctions();

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_PICTURES_H_
