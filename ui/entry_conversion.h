#ifndef PKHSIM_UI_ENTRY_CONVERSION_H_
#define PKHSIM_UI_ENTRY_CONVERSION_H_

#include <QLocale>
#include <QString>
#include <stdexcept>

#include "pkhsim/parameters.h"

namespace pkhsim::ui {

// The texts of the window's six parameter boxes, as typed.
struct EntryTexts {
  QString gamma;
  QString beta_e;
  QString beta_i;
  QString startalpha;
  QString lambda;
  QString subjects;
};

// The text of `parameter`'s box.
QString& EntryText(EntryTexts& texts, Parameter parameter);
const QString& EntryText(const EntryTexts& texts, Parameter parameter);

// The starting entries (the table's default texts: 0.01, 0.01, 0.01, 0.5,
// 1, 20) written in `locale`, so that Go with them runs the defaults in
// every locale.
EntryTexts StartingEntries(const QLocale& locale);

// A parameter's label as the window shows it ("gamma", ..., "Subjects").
QString LabelOf(const ParameterDescriptor& parameter);

// An entry that cannot be used: its kind ("Type mismatch" for a text that
// is not a finite number, "Overflow" for one beyond its range), the box's
// label and the text; what() says it in a sentence.
class EntryError : public std::runtime_error {
 public:
  EntryError(QString kind, QString label, QString text, QString problem);

  const QString& kind() const { return kind_; }
  const QString& label() const { return label_; }
  const QString& text() const { return text_; }

 private:
  QString kind_;
  QString label_;
  QString text_;
};

// A number as `locale` writes it: optional sign, the locale's decimal
// separator, an optional exponent, surrounding spaces; no group separators.
// Converted to single precision. Throws EntryError naming `label`.
float ConvertSingle(const QString& label, const QString& text,
                    const QLocale& locale);

// Converts the entries in the Go command's order (gamma, beta_e, beta_i,
// startalpha, lambda, then subjects, rounded to a whole number, ties to
// even) and stops at the first that fails, throwing EntryError.
RunParameters ConvertEntries(const EntryTexts& entries, LearningModel model,
                             const QLocale& locale);

}  // namespace pkhsim::ui

#endif  // PKHSIM_UI_ENTRY_CONVERSION_H_
