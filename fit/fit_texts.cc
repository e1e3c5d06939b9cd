/*
 * Writes what a fit found as text: two CSV tables for other programs and a summary for people to
 * read. The summary is put together by FitSummaryText, which takes the advice on the budget once,
 * then adds a line per fit, a comparison of two rules and the spread over seeds, leaving out the
 * parts its report does not hold. Numbers in the summary are shortened to 6 significant digits,
 * while the tables go through the CSV helpers.
 */
#include "model/floating_point_contract.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "model/real_chars.h"
#include "output/number_text.h"
#include "output/tidy_csv.h"
#include "pkhsim/fit.h"
#include "pkhsim/parameters.h"

namespace pkhsim::fit {
namespace {

// `value` with 6 significant digits, as %.6g writes it in the C locale,
// whatever locale a front end has set.
std::string Short(double value) {
  // Room to spare: the longest text of 6 digits is like -1.23457e-308, 13 characters.
  char text[32];
  return {text, ToChars(text, text + sizeof text, value,
                        std::chars_format::general, 6)
                    .ptr};
}

// Valid only for a parameter kept in a single-precision member, as the free parameters of a fit
// are.
double FreeValue(const RunParameters& params, Parameter parameter) {
  return params.*DescriptorOf(parameter).single;
}

}  // namespace

std::string FitTableCsv(const std::vector<FitResult>& fits) {
  std::string out = "model";
  for (const ParameterDescriptor& parameter : kParameters) {
    out += ',';
    out += parameter.name;
  }
  out +=
      ",seed,response_a,response_b,sigma,sse,nll,aic,bic,evaluations,"
      "out_of_budget,at_bound,weights\r\n";
  for (const FitResult& fit : fits) {
    AppendCsvField(out, LearningModelName(fit.params.model));
    for (const ParameterDescriptor& parameter : kParameters) {
      out += ',';
      // A descriptor points to either a whole or a single-precision member, and is_whole() tells
      // which of the two pointers may be followed.
      if (parameter.is_whole()) {
        AppendWholeNumber(out, fit.params.*parameter.whole);
      } else {
        AppendSingle(out, fit.params.*parameter.single, ".");
      }
    }
    out += ',';
    AppendWholeNumber(out, fit.params.seed);
    // These seven values stand in the order of the header's names from response_a to bic; a new
    // one has to be added in both places.
    for (const double value :
         {fit.response.a, fit.response.b, fit.stats.sigma, fit.stats.sse,
          fit.stats.nll, fit.stats.aic, fit.stats.bic}) {
      out += ',';
      AppendCsvValue(out, value);
    }
    out += ',';
    AppendWholeNumber(out, fit.evaluations);
    out += ',';
    AppendWholeNumber(out, fit.searches_out_of_budget);
    out += ',';
    // Joined by semicolons so that the list stays one CSV field however many parameters lie at a
    // bound.
    std::string at_bound;
    for (const AtBound& at : fit.at_bound) {
      if (!at_bound.empty()) at_bound += ';';
      at_bound += ParameterName(at.parameter);
      at_bound += at.end == AtBound::End::kLower ? "=lower" : "=upper";
    }
    AppendCsvField(out, at_bound);
    out += fit.weighted ? ",sem" : ",none";
    out += "\r\n";
  }
  return out;
}

std::string PredictionsCsv(const ObservedData& data,
                           const std::vector<FitResult>& fits) {
  std::string out;
  for (const std::string& name : data.header) {
    AppendCsvField(out, name);
    out += ',';
  }
  out += "rule,predicted,residual\r\n";
  for (const FitResult& fit : fits) {
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
      const Observation& row = data.rows[i];
      for (const std::string& field : data.FieldsOf(row)) {
        AppendCsvField(out, field);
        out += ',';
      }
      AppendCsvField(out, LearningModelName(fit.params.model));
      out += ',';
      AppendCsvValue(out, fit.predicted[i]);
      out += ',';
      // Observed minus predicted: a positive residual means the model predicts too little.
      AppendCsvValue(out, row.value - fit.predicted[i]);
      out += "\r\n";
    }
  }
  return out;
}

// Suggests four times the evaluations, capped at kMostEvaluations: a limit of 1000 gives "give
// --max-evaluations 4000 or --global". At the cap there is nothing more to offer, so the advice
// turns to a global search or, if the search was global already, to an easier problem.
std::string MoreEvaluationsAdvice(const FitRequest& request) {
  const std::int64_t more =
      std::min(request.max_evaluations * 4, kMostEvaluations);
  if (more > request.max_evaluations) {
    return "give --max-evaluations " + std::to_string(more) +
           (request.global ? "" : " or --global");
  }
  return request.global ? "free fewer parameters or narrow their bounds"
                        : "give --global";
}

std::string SummaryLine(const std::vector<FreeParameter>& free,
                        const FitResult& fit, std::string_view advice) {
  std::string line(LearningModelName(fit.params.model));
  // Pads the rule's name to six columns so that the lines align. The subtraction is unsigned, so a
  // name must have at most six characters.
  line.append(6 - line.size(), ' ');
  for (const FreeParameter& parameter : free) {
    line += std::string(ParameterName(parameter.parameter)) + " " +
            Short(FreeValue(fit.params, parameter.parameter));
    for (const AtBound& at : fit.at_bound) {
      if (at.parameter != parameter.parameter) continue;
      const bool lower = at.end == AtBound::End::kLower;
      // A parameter searched on whole numbers may end beside its bound rather than on it: bounds
      // of 0.5 to 10 have 1 as their lowest whole value.
      if (DescriptorOf(at.parameter).whole_valued) {
        line += lower ? " (the lowest whole value within its bounds)"
                      : " (the highest whole value within its bounds)";
      } else {
        line += lower ? " (at its lower bound)" : " (at its upper bound)";
      }
    }
    line += "  ";
  }
  // The criteria of an exact fit are minus infinity, so they are told in words instead of as
  // numbers.
  if (fit.stats.exact) {
    line += "sse 0, an exact fit (nll, aic and bic -inf)";
  } else {
    line += "sse " + Short(fit.stats.sse) + "  nll " + Short(fit.stats.nll) +
            "  aic " + Short(fit.stats.aic) + "  bic " + Short(fit.stats.bic);
  }
  line += "  (" + std::to_string(fit.evaluations) + " evaluations";
  // The advice appears only when a search stopped at its share of the evaluations, as in "2 of 8
  // searches ran out of them".
  if (fit.searches_out_of_budget > 0) {
    line += "; " + std::to_string(fit.searches_out_of_budget) + " of " +
            std::to_string(fit.searches) + " searches ran out of them: ";
    line += advice;
  }
  line += ")";
  line += fit.weighted ? "  weighted by sem" : "  unweighted";
  return line;
}

// `best` must be the fit that FitsBetter prefers. The exact fits are dealt with first because a
// difference of their AICs would be infinite, or not a number when both are exact. Otherwise AICs
// of 100 and 103.5 read "by 3.5 (aic 100 against 103.5)".
std::string ComparisonLine(const FitResult& best, const FitResult& other) {
  const std::string better(LearningModelName(best.params.model));
  if (best.stats.exact && other.stats.exact) {
    return better + " and " +
           std::string(LearningModelName(other.params.model)) +
           " both fit exactly (sse 0): neither fits better";
  }
  if (best.stats.exact) {
    return better + " fits better by sse: it fits exactly (sse 0 against " +
           Short(other.stats.sse) + ")";
  }
  return better + " fits better by AIC, by " +
         Short(other.stats.aic - best.stats.aic) + " (aic " +
         Short(best.stats.aic) + " against " + Short(other.stats.aic) + ")";
}

std::string FitSummaryText(const FitRequest& request, const FitReport& report) {
  std::string text;
  for (const Recovery& recovery : report.recoveries) {
    text += std::string(LearningModelName(recovery.truth.model)) +
            ": simulated at seed " + std::to_string(recovery.simulated_at) +
            ", fitted at seed " + std::to_string(recovery.fitted_at) + "\n";
    for (const FreeParameter& free : request.free) {
      text += "  " + std::string(ParameterName(free.parameter)) + "  true " +
              Short(FreeValue(recovery.truth, free.parameter)) +
              "  recovered " +
              Short(FreeValue(recovery.fitted.params, free.parameter)) + "\n";
    }
  }
  // The report of a recovery has no fits, so its text ends with the true and recovered values.
  if (report.fits.empty()) return text;
  text += "seed " + std::to_string(report.seed) + "\n";
  const std::string advice = MoreEvaluationsAdvice(request);
  for (const FitResult& fit : report.fits) {
    text += SummaryLine(request.free, fit, advice) + "\n";
  }
  if (report.fits.size() > 1) {
    const FitResult& best = report.fits[report.best];
    // With more than one fit this is never the best one itself; with two it is the other rule.
    const FitResult& other =
        report.best == 0 ? report.fits.back() : report.fits.front();
    text += ComparisonLine(best, other) + "\n";
  }
  // Empty unless further seeds were asked for. The mean, sd and range include the fit at
  // first_seed, and the last seed can be below the first when the seeds wrapped.
  for (const SeedCheck& check : report.seed_checks) {
    text += std::string(LearningModelName(check.rule)) + " over seeds " +
            std::to_string(check.first_seed) + " to " +
            std::to_string(check.last_seed) + ":\n";
    for (const SeedSpread& spread : check.spread) {
      text += "  " + std::string(ParameterName(spread.parameter)) + "  mean " +
              Short(spread.mean) + "  sd " + Short(spread.sd) + "  from " +
              Short(spread.low) + " to " + Short(spread.high) + "\n";
    }
  }
  return text;
}

}  // namespace pkhsim::fit
