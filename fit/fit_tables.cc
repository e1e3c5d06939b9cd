/*
 * Turns finished fits into two CSV texts, one with a row per fit and one with the data's rows
 * repeated for each fit. Both build a string field by field and leave writing it to the caller.
 * The columns carry no names while rows are added, so the header and the rows must be kept in the
 * same order by hand.
 */
#include "model/floating_point_contract.h"

#include "fit/fit_tables.h"

#include "output/number_text.h"
#include "output/tidy_csv.h"
#include "pkhsim/parameters.h"

namespace pkhsim::fit {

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
    // The same walk over kParameters as in the header, so a parameter added to that table gets its
    // name and its value in the same column.
    for (const ParameterDescriptor& parameter : kParameters) {
      out += ',';
      if (parameter.is_whole()) {
        AppendWholeNumber(out, fit.params.*parameter.whole);
      } else {
        AppendSingle(out, fit.params.*parameter.single, ".");
      }
    }
    out += ',';
    AppendWholeNumber(out, fit.params.seed);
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
      // A comma follows each field, as it follows each name in the header, so the three added
      // columns line up only if a row has as many fields as the header has names.
      for (const std::string& field : data.FieldsOf(row)) {
        AppendCsvField(out, field);
        out += ',';
      }
      AppendCsvField(out, LearningModelName(fit.params.model));
      out += ',';
      // predicted[i] belongs to rows[i], so the fits must have been made on data with these same
      // rows.
      AppendCsvValue(out, fit.predicted[i]);
      out += ',';
      AppendCsvValue(out, row.value - fit.predicted[i]);
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace pkhsim::fit
