/*
 * Checks the table of run parameters against the struct that its entries point into: the default
 * texts must parse to the struct's own defaults, and a write through an entry's member pointer
 * must land in a field of its own. A last test pins the model names as exact text, in which case,
 * spaces and extra signs matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/number_conversion.h"
#include "pkhsim/parameters.h"

namespace pkhsim {
namespace {

TEST(ParameterTableTest, DefaultTextsReadAsTheDefaultRunParameters) {
  const RunParameters defaults;
  for (const ParameterDescriptor& parameter : kParameters) {
    SCOPED_TRACE(std::string(parameter.name));
    const std::optional<double> value = ParseDecimal(parameter.default_text);
    ASSERT_TRUE(value.has_value());
    if (parameter.is_whole()) {
      EXPECT_EQ(RoundToInt32(*value), defaults.*parameter.whole);
    } else {
      EXPECT_EQ(NarrowToSingle(*value), defaults.*parameter.single);
    }
  }
}

TEST(ParameterTableTest, EachEntryReachesItsOwnField) {
  RunParameters params{0, 0, 0, 0, 0, 0, LearningModel::PKH, 0};
  float value = 2;
  // Values start at 2 and rise by one per entry, so entries that share or swap fields leave a
  // wrong number. The sixth, subjects, gets 7, and a seed still 0 shows that no entry writes it.
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.is_whole()) {
      params.*parameter.whole = static_cast<std::int32_t>(value);
    } else {
      params.*parameter.single = value;
    }
    ++value;
  }
  EXPECT_EQ(params.gamma, 2.0f);
  EXPECT_EQ(params.beta_e, 3.0f);
  EXPECT_EQ(params.beta_i, 4.0f);
  EXPECT_EQ(params.startalpha, 5.0f);
  EXPECT_EQ(params.lambda, 6.0f);
  EXPECT_EQ(params.subjects, 7);
  EXPECT_EQ(params.seed, 0);
}

TEST(ParseLearningModelTest, ReadsExactlyTheNamesUsersSee) {
  const struct {
    const char* text;
    std::optional<LearningModel> model;
  } cases[] = {{"PKH", LearningModel::PKH}, {"PKH+", LearningModel::PKHPlus},
               {"pkh", std::nullopt},       {"PKH ", std::nullopt},
               {"PKH++", std::nullopt},     {"PKHPlus", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLearningModel(c.text), c.model) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace pkhsim
