/*
 * Checks how the texts of the entry boxes become numbers in a given locale, and which error a bad
 * text gives. Check runs a table of texts through ConvertSingle, while the later tests pass a
 * whole EntryTexts to ConvertEntries and look at the RunParameters. A failed conversion throws
 * EntryError, whose kind, label, text and message are compared with what the user should be told.
 */
#include "ui/entry_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace pkhsim::ui {
namespace {

// The kind of failure, or empty when the text converts to `value`.
struct Case {
  const char* text;
  std::optional<float> value;
  // Null marks a text that has to convert.
  const char* failure;
};

void Check(const QLocale& locale, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << locale.name().toStdString() << " \"" << c.text << '"');
    try {
      const float value = ConvertSingle(QStringLiteral("gamma"),
                                        QString::fromUtf8(c.text), locale);
      // Reached only when nothing was thrown, so a non-null failure here means that a text was
      // accepted which should have been refused.
      EXPECT_EQ(c.failure, nullptr) << "converted to " << value;
      if (c.value) {
        // Exact equality is meant: the result must be the same single that the compiler makes of
        // the literal.
        EXPECT_EQ(value, *c.value);
      }
    } catch (const EntryError& error) {
      // ASSERT rather than EXPECT, because the next line compares a std::string with this pointer,
      // which must not be null. It leaves Check, so the rest of the table is skipped.
      ASSERT_NE(c.failure, nullptr) << error.what();
      EXPECT_EQ(error.kind().toStdString(), c.failure);
      EXPECT_EQ(error.label(), QStringLiteral("gamma"));
      EXPECT_EQ(error.text(), QString::fromUtf8(c.text));
    }
  }
}

constexpr const char* kMismatch = "Type mismatch";
constexpr const char* kOverflow = "Overflow";

TEST(ConvertSingleTest, EnglishLocale) {
  // Size matters in one direction only: 1e-400 becomes 0, but 1e39 overflows because a single ends
  // near 3.4e38, and 1e400 is beyond even a double. 3e9 passes here, as the whole-number limit is
  // not ConvertSingle's.
  Check(QLocale(QLocale::English, QLocale::UnitedStates),
        {{"0.01", 0.01f, nullptr},
         {" 0.5 ", 0.5f, nullptr},
         {"+1", 1.0f, nullptr},
         {"-2.5", -2.5f, nullptr},
         {"1e3", 1000.0f, nullptr},
         {"1E-3", 0.001f, nullptr},
         {"3e9", 3e9f, nullptr},
         {"1e-400", 0.0f, nullptr},
         {"", std::nullopt, kMismatch},
         {"abc", std::nullopt, kMismatch},
         {"nan", std::nullopt, kMismatch},
         {"inf", std::nullopt, kMismatch},
         {"-inf", std::nullopt, kMismatch},
         {"1,5", std::nullopt, kMismatch},  // a group separator, refused
         {"0,5", std::nullopt, kMismatch},
         {"0x10", std::nullopt, kMismatch},
         {"1e39", std::nullopt, kOverflow},
         {"-1e39", std::nullopt, kOverflow},
         {"1e400", std::nullopt, kOverflow}});
}

TEST(ConvertSingleTest, GermanLocale) {
  // The comma is the decimal mark, and a dot is refused even where it would group correctly: 1.000
  // is neither 1 nor 1000.
  Check(QLocale(QLocale::German, QLocale::Germany),
        {{"0,01", 0.01f, nullptr},
         {"-2,5", -2.5f, nullptr},
         {"1e3", 1000.0f, nullptr},
         {"0.01", std::nullopt, kMismatch},  // '.' groups digits here
         {"1.000", std::nullopt, kMismatch},
         {"1e39", std::nullopt, kOverflow}});
}

TEST(StartingEntriesTest, WrittenInTheLocale) {
  const EntryTexts english = StartingEntries(QLocale::c());
  EXPECT_EQ(english.gamma, "0.01");
  EXPECT_EQ(english.beta_e, "0.01");
  EXPECT_EQ(english.beta_i, "0.01");
  EXPECT_EQ(english.startalpha, "0.5");
  EXPECT_EQ(english.lambda, "1");
  EXPECT_EQ(english.subjects, "20");
  // Only the decimal mark changes with the locale, so subjects reads the same in both.
  const EntryTexts german = StartingEntries(QLocale(QLocale::German));
  EXPECT_EQ(german.gamma, "0,01");
  EXPECT_EQ(german.startalpha, "0,5");
  EXPECT_EQ(german.subjects, "20");
}

TEST(ConvertEntriesTest, SubjectsRoundToEvenAndOverflowBeyondWholeNumbers) {
  const QLocale c = QLocale::c();
  EntryTexts entries = StartingEntries(c);
  const struct {
    const char* subjects;
    // Empty where the text must overflow. 2147483520 is 2^31 - 128, the largest single below 2^31;
    // 2147483647 rounds up to 2^31 as a single and no longer fits an int. Ties go to the even
    // neighbour: 20.5 gives 20, 21.5 gives 22. Zero and negative counts convert without an error.
    std::optional<int> value;
  } cases[] = {{"20", 20},  {"20.5", 20},      {"21.5", 22},
               {"-5", -5},  {"0", 0},          {"2147483520", 2147483520},
               {"3e9", {}}, {"2147483647", {}}};
  for (const auto& k : cases) {
    // The other entries keep their starting texts, so an error can only come from Subjects.
    entries.subjects = QString::fromLatin1(k.subjects);
    try {
      const RunParameters p = ConvertEntries(entries, LearningModel::PKH, c);
      // Fails as well when a text that should overflow converts, since an int never equals an
      // empty optional.
      EXPECT_EQ(p.subjects, k.value) << k.subjects;
    } catch (const EntryError& error) {
      EXPECT_FALSE(k.value.has_value()) << k.subjects;
      EXPECT_EQ(error.kind(), "Overflow");
      EXPECT_EQ(error.label(), "Subjects");
      EXPECT_EQ(std::string(error.what()),
                "The Subjects entry \"" + std::string(k.subjects) +
                    "\" is beyond the whole-number range.");
    }
  }
}

TEST(ConvertEntriesTest, ConvertsInTheGoOrderAndStopsAtTheFirstFailure) {
  const QLocale c = QLocale::c();
  // The order of the fields is gamma, beta_e, beta_i, startalpha, lambda, subjects. The values all
  // differ, so two swapped fields would show.
  EntryTexts entries{"0.2", "0.3", "0.4", "0.6", "2.5", "7"};
  const RunParameters p = ConvertEntries(entries, LearningModel::PKHPlus, c);
  EXPECT_EQ(p.gamma, 0.2f);
  EXPECT_EQ(p.beta_e, 0.3f);
  EXPECT_EQ(p.beta_i, 0.4f);
  EXPECT_EQ(p.startalpha, 0.6f);
  EXPECT_EQ(p.lambda, 2.5f);
  EXPECT_EQ(p.subjects, 7);
  EXPECT_EQ(p.model, LearningModel::PKHPlus);

  // Text5 (subjects) is read after Text6 (lambda), and Text4 before both.
  entries = {"0.2", "0.3", "0.4", "x4", "x6", "x5"};
  try {
    ConvertEntries(entries, LearningModel::PKH, c);
    FAIL();
  } catch (const EntryError& error) {
    EXPECT_EQ(error.label(), "startalpha");
  }
  // Now lambda and subjects are the bad entries left; an error that names lambda shows it is read
  // first.
  entries.startalpha = "0.5";
  try {
    ConvertEntries(entries, LearningModel::PKH, c);
    FAIL();
  } catch (const EntryError& error) {
    EXPECT_EQ(error.label(), "lambda");
    EXPECT_EQ(std::string(error.what()),
              "The lambda entry \"x6\" is not a number.");
  }
}

}  // namespace
}  // namespace pkhsim::ui
