#ifndef PKHSIM_PARAMETERS_H_
#define PKHSIM_PARAMETERS_H_

// The rule and the six parameters a user gives a run, described once:
// every list of them (the window's boxes, the results header, the command
// line, a sweep's grid and table, the explorer's panel and settings, the
// Python, R and web front ends) walks kParameters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pkhsim {

// The update rule of a run. The two differ only in the size of the
// excitatory change of a trial.
enum class LearningModel { PKH, PKHPlus };

// The rule's name as users see it: "PKH" or "PKH+".
std::string_view LearningModelName(LearningModel model);

// The rule of a name exactly as LearningModelName gives it; empty for any
// other text (no other case, no spaces).
std::optional<LearningModel> ParseLearningModel(std::string_view name);

// A run's seed: every shuffle of a run is drawn from a source seeded with
// it, so a run is reproduced from it exactly.
inline constexpr std::int32_t kMinSeed = 1;
inline constexpr std::int32_t kMaxSeed = 99999;

// Everything a run needs from its user. The five model parameters stay in
// single precision, exactly as entered; `seed` (kMinSeed to kMaxSeed) is
// filled in by the run itself unless it is given. kParameters below
// describes the six parameters.
struct RunParameters {
  float gamma = 0.01f;
  float beta_e = 0.01f;
  float beta_i = 0.01f;
  float startalpha = 0.5f;
  float lambda = 1.0f;
  std::int32_t subjects = 20;
  LearningModel model = LearningModel::PKH;
  std::int32_t seed = 0;
};

// The parameters in the order of kParameters: the order of the results
// header, of the window's Go command and of a sweep's table columns.
enum class Parameter {
  kGamma,
  kBetaE,
  kBetaI,
  kStartalpha,
  kLambda,
  kSubjects
};
inline constexpr std::size_t kParameterCount = 6;

// What every front end and file needs to know of one parameter.
struct ParameterDescriptor {
  Parameter parameter;
  // As files, options (--NAME), table columns and settings keys spell it.
  std::string_view name;
  // As the window labels its box.
  std::string_view label;
  // The starting entry, written with '.' as decimal point; the value of a
  // default RunParameters.
  std::string_view default_text;
  // What it is, for the command line's help.
  std::string_view description;
  // What it does in the model, in a sentence or two, for a tooltip.
  std::string_view effect;
  // Where RunParameters holds it: exactly one of the two is set. A
  // single-precision parameter is used as entered; a whole-number one is
  // entered as a single-precision number and rounded, ties to even.
  float RunParameters::*single;
  std::int32_t RunParameters::*whole;
  // Used as a whole number (lambda as the outcome of a reinforced trial,
  // subjects as a count), so its value must round into the 32-bit range.
  bool whole_valued;

  constexpr bool is_whole() const { return whole != nullptr; }
};

inline constexpr ParameterDescriptor kParameters[kParameterCount] = {
    {Parameter::kGamma, "gamma", "gamma", "0.01", "associability rate",
     "How fast each cue's associability alpha follows the prediction error: "
     "after every trial, alpha = |outcome - v_sum| * gamma + (1 - gamma) * "
     "alpha for each cue present. 0 keeps alpha at startalpha.",
     &RunParameters::gamma, nullptr, false},
    {Parameter::kBetaE, "beta_e", "beta_e", "0.01", "excitatory learning rate",
     "Excitatory learning rate: on a trial whose outcome is at least the "
     "prediction v_sum, each cue present gains d * alpha * beta_e in v_e "
     "(d is the outcome under PKH, outcome - v_sum under PKH+).",
     &RunParameters::beta_e, nullptr, false},
    {Parameter::kBetaI, "beta_i", "beta_i", "0.01", "inhibitory learning rate",
     "Inhibitory learning rate: on a trial whose outcome is below the "
     "prediction v_sum, each cue present gains (v_sum - outcome) * alpha * "
     "beta_i in v_i, under both rules.",
     &RunParameters::beta_i, nullptr, false},
    {Parameter::kStartalpha, "startalpha", "startalpha", "0.5",
     "starting associability of every cue",
     "Every cue's associability alpha when a subject starts, before its "
     "first trial; v_e and v_i start at 0.",
     &RunParameters::startalpha, nullptr, false},
    {Parameter::kLambda, "lambda", "lambda", "1",
     "outcome magnitude, rounded to a whole number",
     "The outcome of a reinforced (+) trial, rounded to a whole number, ties "
     "to even: 0.5 gives 0, no reinforcement at all, and 2.5 gives 2. A "
     "non-reinforced (-) trial has outcome 0.",
     &RunParameters::lambda, nullptr, true},
    {Parameter::kSubjects, "subjects", "Subjects", "20",
     "simulated subjects, rounded to a whole number",
     "How many simulated subjects run each group, each from fresh strengths "
     "with its own shuffles; the curves are their means. Rounded to a whole "
     "number, ties to even.",
     nullptr, &RunParameters::subjects, true},
};

// Every entry sits at its own Parameter's index and has exactly one place
// in RunParameters.
constexpr bool ParameterTableIsConsistent() {
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const ParameterDescriptor& d = kParameters[i];
    if (static_cast<std::size_t>(d.parameter) != i) return false;
    if ((d.single == nullptr) == (d.whole == nullptr)) return false;
  }
  return true;
}
static_assert(ParameterTableIsConsistent());

// The descriptor of `parameter`.
constexpr const ParameterDescriptor& DescriptorOf(Parameter parameter) {
  return kParameters[static_cast<std::size_t>(parameter)];
}

// "gamma", "beta_e", "beta_i", "startalpha", "lambda", "subjects".
constexpr std::string_view ParameterName(Parameter parameter) {
  return DescriptorOf(parameter).name;
}

// The value of `parameter` in `params`, widened to double.
double ValueOf(const RunParameters& params, Parameter parameter);

// Sets `parameter` in `params` to `value` as every front end takes an
// entry: narrowed to the nearest single-precision number, and for a
// whole-number parameter (subjects) then rounded, ties to even. Returns why
// `value` cannot be used, to follow its name and text in a message ("is
// beyond single precision", "is beyond the whole-number range", "is not a
// number" for a NaN); empty when it was set. A lambda that does not round
// into the 32-bit range is taken, and refused by a run that has subjects.
std::string SetParameter(RunParameters& params, Parameter parameter,
                         double value);

// A number as the command line writes it, the one reader of every front
// end's number texts: optional surrounding spaces, optional sign, digits
// with an optional '.' and exponent, whatever the locale. Empty for any
// other text, including "inf" and "nan"; ±infinity when the magnitude is
// beyond double precision, ±0 when it is too small for it.
std::optional<double> ParseDecimal(std::string_view text);

// The note a front end gives when reinforced trials do not carry `lambda`
// itself, as when it is not a whole number: "note: lambda 0.5 is used as 0
// (lambda is rounded to a whole number)", with `lambda` in its shortest
// form and `decimal_separator` as its decimal point. Empty when `lambda` is
// a whole number, or outside the 32-bit signed range.
std::string LambdaRoundingNote(float lambda,
                               std::string_view decimal_separator);

}  // namespace pkhsim

#endif  // PKHSIM_PARAMETERS_H_
