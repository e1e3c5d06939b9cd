#ifndef PKHSIM_R_GLUE_H_
#define PKHSIM_R_GLUE_H_

// What the R functions' ways into the engine share: the work on a thread of
// its own while R's thread watches for the user's interrupt, designs and
// parameters as R hands them over, and columns for data frames.

#include <Rcpp.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"

namespace pkhsim_r {

// The engine's stop: a flag whose copies share it, one of them in a run's
// options.
using Stop = decltype(pkhsim::ExecutionOptions::stop);

// True when the user has interrupted (R_CheckUserInterrupt would jump).
bool InterruptPending();

// Runs work(stop) on a thread of its own and returns what it returns, or
// throws what it throws; an interrupt stops it through the engine's stop
// mechanism and, once the work has ended, reaches R as an interrupt. The
// work must not call R.
template <typename Work>
auto Interruptibly(Work work) {
  const Stop stop;
  auto done = std::async(std::launch::async, work, stop);
  while (done.wait_for(std::chrono::milliseconds(20)) !=
         std::future_status::ready) {
    if (InterruptPending()) {
      stop.RequestStop();
      done.wait();
      throw Rcpp::internal::InterruptedException();
    }
  }
  return done.get();
}

// A design object's source as R keeps it: list(text, name, builtin).
pkhsim::Design DesignOf(const Rcpp::List& design);

// The rules of their names, "PKH" or "PKH+".
std::vector<pkhsim::LearningModel> RulesOf(const Rcpp::CharacterVector& names);

// The parameter of a name as files spell it; empty for any other.
std::optional<pkhsim::Parameter> ParameterNamed(const std::string& name);

// Parameters as every front end takes them, and which were given.
struct GivenParameters {
  pkhsim::RunParameters params;
  pkhsim::ParameterMarks given{};
};

// `values`: a list named by the parameters, each NULL (not given) or one
// number.
GivenParameters ParametersOf(const Rcpp::List& values);

// Files as R writes them: list(name = their names, bytes = a raw vector
// of each one's text), in the order given.
Rcpp::List FilesList(const std::vector<std::string>& names,
                     const std::vector<std::string>& texts);

// Columns in order, each with its name.
class Columns {
 public:
  void Add(const std::string& name, SEXP column) {
    names_.push_back(name);
    columns_.emplace_back(column);
  }
  Rcpp::List List() const;

 private:
  std::vector<std::string> names_;
  std::vector<Rcpp::RObject> columns_;
};

}  // namespace pkhsim_r

#endif  // PKHSIM_R_GLUE_H_
