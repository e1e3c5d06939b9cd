#ifndef PKHSIM_CLI_PICTURES_H_
#define PKHSIM_CLI_PICTURES_H_

#include "cli/picture_functions.h"

namespace pkhsim::cli {

// Loads the picture module: from beside the runner (the build folder),
// else from where an install puts it (PKHSIM_PICTURE_MODULE_FROM_BIN,
// relative to the runner's folder). Throws platform::SharedModuleError
// naming the file and the reason.
const PictureFunctions& LoadPictureFunctions();

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_PICTURES_H_
