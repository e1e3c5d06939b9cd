#ifndef PKHSIM_CLI_RUNNER_MODULES_H_
#define PKHSIM_CLI_RUNNER_MODULES_H_

// The runner's modules: the code that needs a library a plain run does not
// (Qt's painting, Qt's locale data, NLopt's searches) is built as modules of
// its own, each loaded only by a command that uses it, so that a run starts
// with none of them. The runner and its modules are built together, so C++
// types pass between them as they are.

namespace pkhsim::cli {

// The address of `symbol` in the runner's module `file`: from beside the
// runner (the build folder), else from where an install puts it
// (PKHSIM_MODULES_FROM_BIN, relative to the runner's folder). Throws
// platform::SharedModuleError naming the file and the reason.
void* LoadRunnerModuleSymbol(const char* file, const char* symbol);

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_RUNNER_MODULES_H_
