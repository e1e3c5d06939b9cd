/*
 * Turns the axis and model texts of a sweep into lists of values, and numbers every combination of
 * them as points. ParseAxis and ParseModels split and check the text, throwing AxisError on bad
 * input, and their results are what a Grid is built from. A Grid stores only the lists:
 * CoordinatesOf works a point's indices out of its number, and PointParameters looks the values up
 * with them. Identity writes the same lists as text, and ShardPoints divides the point numbers
 * into consecutive runs.
 */
#include "model/floating_point_contract.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "model/bit_cast.h"
#include "model/number_conversion.h"
#include "pkhsim/sweep.h"

namespace pkhsim::sweep {
namespace {

// The parts are views into `text`, so its characters must outlive them. Empty parts are kept:
// "a,,b" gives three, and an empty text gives one empty part, which lets the callers reject them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

double Number(std::string_view text) {
  const std::optional<double> value = ParseDecimal(text);
  if (!value) {
    throw AxisError("has \"" + std::string(text) + "\", which is not a number");
  }
  return *value;
}

// A range's count: a plain whole number from 1 to kMaxPoints.
std::uint64_t Count(std::string_view text) {
  std::uint64_t count = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), count);
  // For digits too many for 64 bits, from_chars still moves `end` past them all and reports
  // result_out_of_range. That passes here, to be refused below as too many values rather than as
  // no whole number.
  if (text.empty() || end != text.data() + text.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    throw AxisError("has a count of values \"" + std::string(text) +
                    "\" that is not a whole number");
  }
  // After an overflow `count` is still 0, so without the test of `error` a huge count would be
  // called fewer than 1.
  if (error == std::errc() && count < 1) {
    throw AxisError("has a range of fewer than 1 value");
  }
  if (error != std::errc() || count > kMaxPoints) {
    throw AxisError("has more values than a sweep can take (" +
                    std::to_string(kMaxPoints) + ")");
  }
  return count;
}

float Single(Parameter parameter, double value) {
  const std::optional<float> single = NarrowToSingle(value);
  if (!single) throw AxisError("is beyond single precision");
  // Tests the value already made single, the same one PointParameters later rounds, so its
  // rounding cannot fail for an axis read here.
  if (DescriptorOf(parameter).whole_valued && !RoundToInt32(*single)) {
    throw AxisError("is beyond the whole-number range");
  }
  return *single;
}

}  // namespace

Axis ParseAxis(Parameter parameter, std::string_view text) {
  Axis axis;
  const bool log = text.starts_with("log:");
  if (log || text.find(':') != std::string_view::npos) {
    const std::vector<std::string_view> parts =
        Split(log ? text.substr(4) : text, ':');
    if (parts.size() != 3) {
      throw AxisError("is not a range FROM:TO:COUNT or log:FROM:TO:COUNT");
    }
    const double from = Number(parts[0]);
    const double to = Number(parts[1]);
    const std::uint64_t count = Count(parts[2]);
    if (from > to) {
      throw AxisError("has a range whose first bound is above its last");
    }
    // The first bound is at most the last by now, so testing it alone covers both.
    if (log && !(from > 0)) {
      throw AxisError("has a log range through 0 or below");
    }
    // Bounds kept exactly; the values between computed in double precision.
    axis.scale = log ? Scale::kLog : Scale::kLinear;
    const double log_from = log ? std::log(from) : 0;
    const double log_to = log ? std::log(to) : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      double value = from;
      // A range of one value keeps the first bound, even if the last differs. The last bound is
      // stored as given, since computing it through exp and log could miss it slightly.
      if (i + 1 == count && count > 1) {
        value = to;
      } else if (i > 0) {
        // Here `i` is at least 1 and below count - 1, so the divisor is never 0. For 0:1:5, i = 1
        // gives the share 1/4 and the value 0.25.
        const double share =
            static_cast<double>(i) / static_cast<double>(count - 1);
        value = log ? std::exp(log_from + (log_to - log_from) * share)
                    : from + (to - from) * share;
      }
      axis.values.push_back(Single(parameter, value));
    }
    // Made single, a log range's values must stay above 0 and apart: its
    // picture and its table would otherwise show points it does not hold.
    for (std::size_t i = 0; log && i < axis.values.size(); ++i) {
      // A log range with equal bounds and a count above 1 therefore fails, while a linear one may
      // repeat values.
      if (!(axis.values[i] > 0.0f) ||
          (i > 0 && !(axis.values[i] > axis.values[i - 1]))) {
        throw AxisError(
            "has a log range whose values reach 0 or repeat in single "
            "precision");
      }
    }
    return axis;
  }
  for (const std::string_view part : Split(text, ',')) {
    if (part.empty()) throw AxisError("has an empty value");
    axis.values.push_back(Single(parameter, Number(part)));
  }
  return axis;
}

// Order and repeats are kept, so a model named twice gives its points twice.
std::vector<LearningModel> ParseModels(std::string_view text) {
  std::vector<LearningModel> models;
  for (const std::string_view part : Split(text, ',')) {
    const std::optional<LearningModel> model = ParseLearningModel(part);
    if (!model) throw AxisError("must be PKH, PKH+ or a list of them");
    models.push_back(*model);
  }
  return models;
}

Grid::Grid() : models_{LearningModel::PKH} {
  const RunParameters defaults;
  for (const ParameterDescriptor& parameter : kParameters) {
    axes_[static_cast<std::size_t>(parameter.parameter)].values = {
        parameter.is_whole() ? static_cast<float>(defaults.*parameter.whole)
                             : defaults.*parameter.single};
  }
}

Grid::Grid(std::vector<LearningModel> models,
           std::array<Axis, kParameterCount> axes)
    : models_(std::move(models)), axes_(std::move(axes)) {}

// Returning as soon as the limit is passed keeps the running product small, so that a long row of
// axes cannot overflow it.
std::uint64_t Grid::PointCount() const {
  std::uint64_t count = models_.size();
  for (const Axis& axis : axes_) {
    count *= axis.values.size();
    if (count > kMaxPoints) return kMaxPoints + 1;
  }
  return count;
}

// Reads point - 1 as a number whose digits have the axes' sizes as bases, the last axis being the
// lowest digit. With two models, three subjects values and one value elsewhere, point 5 leaves 4:
// 4 % 3 = 1 picks the second subjects value, and the remaining 1 the second model. Point 0 would
// wrap around, and an empty axis would divide by 0.
Grid::Coordinates Grid::CoordinatesOf(std::uint64_t point) const {
  Coordinates at{};
  std::uint64_t rest = point - 1;
  for (std::size_t i = kParameterCount; i-- > 0;) {
    const std::uint64_t size = axes_[i].values.size();
    at.values[i] = static_cast<std::size_t>(rest % size);
    rest /= size;
  }
  at.model = static_cast<std::size_t>(rest);
  return at;
}

RunParameters Grid::PointParameters(std::uint64_t point) const {
  const Coordinates at = CoordinatesOf(point);
  RunParameters params;
  params.model = models_[at.model];
  for (const ParameterDescriptor& parameter : kParameters) {
    const auto i = static_cast<std::size_t>(parameter.parameter);
    const float value = axes_[i].values[at.values[i]];
    if (parameter.is_whole()) {
      // Checked to fit when the axis was read.
      params.*parameter.whole = RoundToInt32(value).value_or(0);
    } else {
      params.*parameter.single = value;
    }
  }
  return params;
}

// Values are written as the bits of their floats, so none are lost to decimal rounding: 1 becomes
// 3f800000. An axis's scale is left out, so a range and a list holding the same values agree.
std::string Grid::Identity() const {
  std::string identity = "models";
  for (const LearningModel model : models_) {
    identity += ' ';
    identity += LearningModelName(model);
  }
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    identity += ';';
    identity += kParameters[i].name;
    for (const float value : axes_[i].values) {
      char bits[16];
      std::snprintf(bits, sizeof bits, " %08x", BitCast<std::uint32_t>(value));
      identity += bits;
    }
  }
  return identity;
}

// Each shard starts right after the end of the one before, as both come from the same floor. Ten
// points in three shards give 1 to 3, 4 to 6 and 7 to 10; two points in three shards leave the
// first as 1 to 0, which is empty.
PointRange ShardPoints(std::uint64_t points, std::uint64_t shard,
                       std::uint64_t shards) {
  if (shards < 1 || shard < 1 || shard > shards) {
    throw std::invalid_argument("shard " + std::to_string(shard) + " of " +
                                std::to_string(shards) +
                                ": shards are numbered from 1 to their count");
  }
  // Shard k takes points floor((k-1)·P/N) + 1 to floor(k·P/N); P is at most
  // kMaxPoints, so the products fit.
  return {(shard - 1) * points / shards + 1, shard * points / shards};
}

}  // namespace pkhsim::sweep
