#ifndef PKHSIM_FIT_H_
#define PKHSIM_FIT_H_

// Fits of a design's rules to observed means: the data a researcher
// measured (ParseObservedData), what to fit (FitRequest), the whole fit as
// pkhsim-cli's `fit` does it (Fit: the starts and searches of each rule,
// its response, AIC and BIC, which rule fits better, and on request the
// recovery of known parameters and refits at further seeds), and the texts
// it writes and prints (FitTableCsv, PredictionsCsv, FitSummaryText).
//
// With the seed held, a rule's simulated means are a deterministic
// function of its parameters (common random numbers), so each search sees
// a fixed surface: the same request gives the same report, to the bit, for
// any number of threads and however the machine schedules them. Every
// value here is owned; nothing refers to the request after the call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim::fit {

// --- The observed means -----------------------------------------------------
//
// A CSV (RFC 4180, '.' as decimal point; lines end in LF or CR LF; a UTF-8
// byte order mark before the header is passed over) in the long form of
// the tidy export. Its columns, in any order:
//
//   experiment      the group: 1 to 4 for the built-in design, else its name
//   block           the block, counted over all the group's phases; beside
//                   a phase column (and no block_in_phase), within the phase
//   phase           optional: the phase of the block, from 1
//   block_in_phase  optional, with phase: the block within the phase; a
//                   block beside it must then be the same block counted
//                   over the run
//   cue             a cue or a reported compound, titled as in the results
//                   files
//   value           the observed mean
//   sem             optional: its standard error, which weighs its squared
//                   residual by 1/sem²
//
// Either block or phase and block_in_phase must be there. The columns that
// split the rows of a tidy CSV or a sweep table into sets (subject, model,
// rule, point, seed and the six parameters) may hold only one value
// throughout; other columns are ignored. A header name is compared as the
// other fields are, without the spaces, tabs and CRs around it; one that is
// not a column named here but within an edit or two of one (one for names
// of up to four letters), or that differs from one only in case, is
// refused, naming the column it resembles: a mistyped sem would otherwise
// make the fit unweighted without a word. Spaces and tabs around any field,
// inside its quotes or out, are not part of it.

// Data that cannot be used, and where. what() is one line,
// "FILE:LINE:COLUMN: problem" (or "FILE: problem" for a fault of the whole
// file), the line and column (bytes, from 1, a byte order mark not
// counted) of the field at fault; a field is quoted with at most 80
// characters, every byte but printable ASCII escaped (\xFF, \t).
class DataError : public std::runtime_error {
 public:
  // Of the whole file: line and column 0.
  DataError(std::string file, std::string problem);
  DataError(std::string file, std::int32_t line, std::int32_t column,
            std::string problem);

  const std::string& file() const { return file_; }
  std::int32_t line() const { return line_; }      // 0: the whole file
  std::int32_t column() const { return column_; }  // 0: the whole file
  const std::string& problem() const { return problem_; }

 private:
  std::string file_;
  std::int32_t line_ = 0;
  std::int32_t column_ = 0;
  std::string problem_;
};

// One observed mean: of group `group` (from 1, in the design's order), after
// block `block` (from 1, counted over the group's phases), of the group's
// cue `cue` (an index into its cue columns) or reported compound `compound`
// (an index into its compounds); exactly one of the two is set. Kept small,
// as a data file may hold millions: what the row says beyond its numbers is
// a few small indices.
struct Observation {
  double value = 0;
  // The weight of its squared residual: 1/sem², or 1 without a sem column.
  double weight = 1;
  std::optional<double> sem;
  std::int32_t block = 0;
  std::int32_t line = 0;    // where it was written, from 1
  std::uint32_t start = 0;  // where its record starts in the text, in bytes
  std::int16_t group = 0;
  std::optional<std::int16_t> cue;
  std::optional<std::int16_t> compound;
};

struct ObservedData {
  // The file as read, shared by copies (a fit to simulated values copies
  // the rest).
  std::shared_ptr<const std::string> text;
  std::vector<std::string> header;  // the column names as read
  bool has_sem = false;
  std::vector<Observation> rows;  // in the file's order, at least one

  // The groups the rows name, ascending.
  std::vector<std::int32_t> Groups() const;

  // The fields of `row` as read: unquoted, without the spaces around them,
  // one per header name; none for data not read from a text.
  std::vector<std::string> FieldsOf(const Observation& row) const;
};

// The largest data text read, 64 MiB: some 3 million rows of 20-odd bytes
// (2,97,AY+,0.4132,0.05), each of which takes 56 bytes in memory beside the
// text.
inline constexpr std::size_t kMaxDataBytes = std::size_t{64} << 20;

// Parses `text`, named `file` in messages, against `design`. Throws
// DataError for: a row naming a group, phase, block or cue the design
// lacks, or the same group, block and cue as an earlier row; a value that
// is not a finite number, or whose |value|/sem (|value| without sem)
// passes 1e150, so that its weighted square and a sum of millions of them
// stay finite; a sem that is not a number from 1e-150 to 1e150; a column
// missing, given twice, near a name above or of several values where one
// is allowed; a row of another number of fields; a text longer than
// kMaxDataBytes.
ObservedData ParseObservedData(std::string_view text, std::string_view file,
                               const Design& design);

// --- What to fit ------------------------------------------------------------

// How a cue's mean net strength v maps to the observed value:
//   identity  value = v
//   linear    value = a·v + b
//   logistic  value = 1 / (1 + e^-(a·v + b)), for proportions
enum class Response { kIdentity, kLinear, kLogistic };

// "identity", "linear", "logistic".
std::string_view ResponseName(Response response);

// The response of a name exactly as ResponseName gives it; empty otherwise.
std::optional<Response> ParseResponse(std::string_view name);

// Quantities the response adds to a fit: 0 for identity, 2 (a and b)
// otherwise.
std::int32_t ResponseParameterCount(Response response);

// The value `response` with `a` and `b` gives for `v`.
double Respond(Response response, double a, double b, double v);

// A parameter's search range, lower < upper. A range with a positive lower
// end is searched (and its starts spread) on a logarithmic scale, any other
// on a linear one.
struct Bounds {
  double lower = 0;
  double upper = 1;
};

struct FreeParameter {
  Parameter parameter;  // any but kSubjects
  Bounds bounds;
};

// The range a free parameter is searched over unless another is given:
// gamma, beta_e, beta_i 0.0001 to 1; startalpha 0.01 to 1; lambda 0.5 to 10.
Bounds DefaultBounds(Parameter parameter);

// Why `bounds` cannot be those of `parameter`, a parameter a run uses as a
// whole number (lambda): "hold no whole number (...)", or they reach beyond
// the whole numbers a run can round it to. Empty when they can be, and for
// any other parameter.
std::string WholeBoundsProblem(Parameter parameter, const Bounds& bounds);

// The most evaluations a fit may be given.
inline constexpr std::int64_t kMostEvaluations = 10'000'000;

// How far a fit has got.
struct FitProgress {
  // Simulations done, of all its searches together, and the most it may
  // do (FitRequest::max_evaluations for each of its fits).
  std::int64_t evaluations = 0;
  std::int64_t budget = 0;
  // The smallest weighted sum of squares found so far by any of them.
  double best_sse = 0;
};

// A whole fit. Each rule of `rules` is fitted to `data` at `seed`: its
// free parameters searched within their bounds for the smallest weighted
// sum of squares, every evaluation a run of the groups the data names with
// each value made single precision (and lambda a whole number), the
// response's a and b fitted in closed form or by its own search.
//
// The search: local searches (NLopt's Subplex) from `starts` points spread
// over the bounds as a Latin hypercube, the budget of `max_evaluations`
// shared out among them in fixed shares (as even as can be, the first
// shares the smaller); or with `global` a global search (NLopt's DIRECT-L)
// with half the budget, then a local one from its best. With lambda free
// (a parameter the run uses rounded to a whole number), the search above
// is that of the other free parameters at one whole value of lambda at a
// time, and lambda's whole values within its bounds are searched in turn:
// every one when they are few (at most 16 with other free parameters; as
// many as the evaluations allow with none), otherwise 16 spread over the
// bounds on their search scale, then the gaps beside the best halved until
// the whole values next to it are tried, one after another, each with an
// even share of the evaluations the ones before it left.
//
// The starts run side by side, as do the rules and the refits: each search
// has its share of the budget fixed before any runs (a start that
// converges early leaves its share unused), so that no result depends on
// the number of threads or on how they are scheduled.
struct FitRequest {
  Design design;
  ObservedData data;  // read against `design`
  // Subjects, and the values of the parameters not freed (its model and
  // seed are not read).
  RunParameters params;
  // Each at most once, in the order the report gives them.
  std::vector<LearningModel> rules = {LearningModel::PKH};
  std::vector<FreeParameter> free;  // at least one, each once
  Response response = Response::kIdentity;
  std::int32_t starts = 8;              // at least 1
  std::int64_t max_evaluations = 2000;  // 1 to kMostEvaluations, per fit
  bool global = false;
  // Every evaluation's seed; when empty, one drawn from a source in
  // `clock_state` (SeedFromClock), which a front end reads from the clock.
  std::optional<std::int32_t> seed;
  std::uint64_t clock_state = 0;
  // Fit data simulated from `params` under each rule at the seed after the
  // fit's, rather than `data`'s values (its rows and their weights are
  // kept): whether the search finds the parameters again.
  bool recover = false;
  // With a fit of the data: refit each rule at this many further seeds
  // (the seeds after the fit's), to show how much the fitted values owe to
  // the seed.
  std::int32_t check_seeds = 0;
  // Threads for the whole fit, 0 for every hardware thread. The searches
  // and refits run side by side, each evaluation of few subjects on one
  // thread; no number of them changes a result.
  std::int32_t threads = 0;
  // Called after each evaluation, never twice at once, on one of the fit's
  // threads; must not throw.
  std::function<void(const FitProgress&)> on_progress;
  // Checked between evaluations and inside them: once a stop is requested
  // the fit ends with RunStopped (pkhsim/run.h).
  StopFlag stop;
};

// --- What a fit found -------------------------------------------------------

// A response's a and b (1 and 0 for identity) and the weighted sum of
// squared residuals, Σ weight·(value − predicted)², they leave.
struct ResponseFit {
  double a = 1;
  double b = 0;
  double sse = 0;
};

// A fit as a likelihood: each value is taken as normal about its
// prediction with standard deviation σ·sem (σ alone without sem), σ at its
// maximum-likelihood value √(sse / n). Then
//   nll = n/2 · ln(2πσ²) + Σ ln sem + n/2
//   aic = 2k + 2·nll,   bic = k·ln n + 2·nll
// with k every free quantity: the rule's free parameters, the response's
// and σ. An exact fit (sse 0, or so small that sse / n is 0) has nll, aic
// and bic −∞, which cannot tell two exact fits apart: compare those by sse.
struct FitStatistics {
  std::int64_t n = 0;
  std::int32_t k = 0;
  double sse = 0;
  double sigma = 0;
  double nll = 0;
  double aic = 0;
  double bic = 0;
  bool exact = false;
};

// A free parameter whose fitted value lies at an end of its bounds: within
// a millionth of the range of it, on the scale the range is searched on
// (for lambda, at the lowest or highest whole value within them). The best
// value may lie beyond.
struct AtBound {
  enum class End { kLower, kUpper };
  Parameter parameter;
  End end;
};

// One rule fitted (or one parameter set evaluated).
struct FitResult {
  RunParameters params;  // the rule, the fitted values and the seed
  ResponseFit response;
  FitStatistics stats;
  std::int64_t evaluations = 0;
  std::vector<double> predicted;  // on the values' scale, one per data row
  // The searches of the fit (each local search, and with lambda free the
  // search over its whole values), and how many of them stopped at their
  // share of the evaluations, or had none left to start with, rather than
  // converge: when any did, more evaluations (or a global search first)
  // may find a better fit.
  std::int32_t searches = 0;
  std::int32_t searches_out_of_budget = 0;
  std::vector<AtBound> at_bound;  // in the order of the free parameters
  bool weighted = false;          // by 1/sem², the data having a sem column
};

// A fit none of whose evaluations gave finite predictions and a finite sum
// of squares.
class NoFiniteFit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `a` fits better than `b`: by AIC, or by sse when either is exact
// (AIC is then -inf and cannot rank it).
bool FitsBetter(const FitResult& a, const FitResult& b);

// A recovery (FitRequest::recover) of one rule: data simulated from `truth`
// at `simulated_at`, fitted at `fitted_at`.
struct Recovery {
  RunParameters truth;  // the request's parameters under the rule
  std::int32_t simulated_at = 0;
  std::int32_t fitted_at = 0;
  FitResult fitted;
};

// One free parameter's fitted values over the seeds of a SeedCheck.
struct SeedSpread {
  Parameter parameter;
  double mean = 0;
  double sd = 0;  // the sample standard deviation (denominator n - 1)
  double low = 0;
  double high = 0;
};

// A rule refitted at further seeds (FitRequest::check_seeds).
struct SeedCheck {
  LearningModel rule = LearningModel::PKH;
  std::int32_t first_seed = 0;  // the fit's
  std::int32_t last_seed = 0;
  // At each seed from the first, in order: the fit's own first.
  std::vector<FitResult> fits;
  std::vector<SeedSpread> spread;  // in the order of the free parameters
};

struct FitReport {
  std::int32_t seed = 0;  // the fit's
  // A fit of the data: one per rule, in the request's order, and the index
  // of the first of those that fit best (FitsBetter); empty with recover.
  std::vector<FitResult> fits;
  std::size_t best = 0;
  // With check_seeds, one per rule in the same order.
  std::vector<SeedCheck> seed_checks;
  // With recover, one per rule, in the request's order.
  std::vector<Recovery> recoveries;
};

// The seed `steps` after `seed`, kept within kMinSeed to kMaxSeed: the seed
// a recovery simulates at (1 step), and those of a check of seeds.
std::int32_t SeedAfter(std::int32_t seed, std::int32_t steps);

// Carries out `request`. Throws std::invalid_argument for a request that
// cannot be carried out (no rule or one twice, no free parameter or one
// twice, subjects freed, bounds out of order or not finite, lambda's
// holding no whole number or reaching beyond the 32-bit range, no
// subjects, starts or evaluations out of range, a given seed outside
// kMinSeed to kMaxSeed, data with no rows or with a row naming a group,
// block or cue the design lacks), NoFiniteFit when a fit found
// nothing finite, std::runtime_error when a recovery's parameters simulate
// means that are not finite, RunStopped, and what a run throws.
FitReport Fit(const FitRequest& request);

// --- Texts ------------------------------------------------------------------
// As pkhsim-cli writes and prints them: CSV files (RFC 4180: CR LF line
// ends, fields quoted where needed, '.' as decimal point, values with 17
// significant digits as the tidy export writes them) and lines of text
// (numbers with 6 significant digits, as %.6g writes them in the C locale).

// "fit.csv": one row per fit, in order: model, the six parameters as the
// results files write them, seed, response_a, response_b, sigma, sse, nll,
// aic, bic, evaluations, out_of_budget (the searches that stopped at their
// share of the evaluations: 0 when every one converged), at_bound (the free
// parameters at an end of their bounds, "beta_i=lower;lambda=upper", empty
// for none) and weights ("sem" when the squared residuals were weighted by
// 1/sem², "none" when not). An exact fit has sse 0 and nll, aic and bic
// -Inf.
std::string FitTableCsv(const std::vector<FitResult>& fits);

// "fit-predictions.csv": the data's rows as read (ObservedData::FieldsOf),
// once per fit, each with the columns rule, predicted and residual (value
// − predicted) added.
std::string PredictionsCsv(const ObservedData& data,
                           const std::vector<FitResult>& fits);

// What a fit whose searches ran out of evaluations could be given instead,
// as the runner's options say it: "give --max-evaluations 8000 or
// --global", "give --global", "free fewer parameters or narrow their
// bounds".
std::string MoreEvaluationsAdvice(const FitRequest& request);

// One fit in a line: "PKH   gamma 0.0123  beta_e 0.0456  sse ...  nll ...
// aic ...  bic ...  (N evaluations)  weighted by sem", with a word for a
// value at a bound, an exact fit and, after "ran out of them: ", `advice`
// when searches ran out of evaluations.
std::string SummaryLine(const std::vector<FreeParameter>& free,
                        const FitResult& fit, std::string_view advice);

// Which of two fits is better and by how much: "PKH+ fits better by AIC,
// by 12.3 (aic ... against ...)", by sse when one is exact, or that both
// fit exactly.
std::string ComparisonLine(const FitResult& best, const FitResult& other);

// Everything the runner prints of `report` before the names of its files,
// each line ended by '\n': of a fit, "seed N", each rule's SummaryLine
// (with MoreEvaluationsAdvice), the ComparisonLine of two rules and each
// check of seeds ("PKH over seeds 7 to 9:" and a line per free parameter);
// of a recovery, each rule's true and recovered values.
std::string FitSummaryText(const FitRequest& request, const FitReport& report);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_H_
