/*
 * Turns the typed texts of the parameter boxes into the numbers of a run, and writes the default
 * numbers as text. ConvertEntries walks kParameters, fetches each text through EntryText, has
 * ConvertSingle read it, and rounds the parameters marked as whole. A text that cannot be used
 * leaves as a thrown EntryError, so the caller never gets partly filled RunParameters. The
 * starting texts must be read back with the locale that wrote them, since the decimal separator
 * depends on it.
 */
#include "ui/entry_conversion.h"

#include <cmath>
#include <optional>

#include "model/number_conversion.h"

namespace pkhsim::ui {
namespace {

[[noreturn]] void TypeMismatch(const QString& label, const QString& text) {
  throw EntryError(QStringLiteral("Type mismatch"), label, text,
                   QStringLiteral("is not a number"));
}

// Callers dereference their optional right after the check that leads here, so this must throw and
// never return.
[[noreturn]] void Overflow(const QString& label, const QString& text,
                           const QString& range) {
  throw EntryError(QStringLiteral("Overflow"), label, text,
                   QStringLiteral("is beyond the %1 range").arg(range));
}

// QLocale reports a number beyond double precision as unconvertible: as
// infinity when too large, as 0 when too small. Tells the second from text
// that is no number at all, so that it becomes 0 (as the runner reads it)
// rather than a type mismatch.
bool IsTooSmallForDouble(const QString& text, const QLocale& locale) {
  const QString trimmed = text.trimmed();
  const qsizetype e =
      trimmed.lastIndexOf(locale.exponential(), -1, Qt::CaseInsensitive);
  // Covers both a text without an exponent mark (-1) and one with nothing before the mark (0),
  // such as "e-400".
  if (e <= 0) return false;
  bool mantissa_ok = false;
  bool exponent_ok = false;
  locale.toDouble(trimmed.left(e), &mantissa_ok);
  const QString exponent = trimmed.mid(e + 1);
  const QLocale c_locale = QLocale::c();
  c_locale.toLongLong(exponent.startsWith(u'+') ? exponent.mid(1) : exponent,
                      &exponent_ok);
  return mantissa_ok && exponent_ok && exponent.contains(u'-');
}

// The entry as a report shows it: a long text by its start and its length.
QString Shown(const QString& text) {
  constexpr qsizetype kLongest = 40;
  if (text.size() <= kLongest) return text;
  return QStringLiteral("%1\u2026 (%2 characters)")
      .arg(text.left(kLongest))
      .arg(text.size());
}

// Each parameter's box, in kParameters' order.
constexpr QString EntryTexts::*kEntryFields[kParameterCount] = {
    &EntryTexts::gamma,      &EntryTexts::beta_e, &EntryTexts::beta_i,
    &EntryTexts::startalpha, &EntryTexts::lambda, &EntryTexts::subjects};

}  // namespace

QString& EntryText(EntryTexts& texts, Parameter parameter) {
  // The enum's value is the index, so Parameter and kEntryFields must keep one order; otherwise a
  // text would silently land in another parameter.
  return texts.*kEntryFields[static_cast<std::size_t>(parameter)];
}

const QString& EntryText(const EntryTexts& texts, Parameter parameter) {
  return texts.*kEntryFields[static_cast<std::size_t>(parameter)];
}

EntryTexts StartingEntries(const QLocale& locale) {
  EntryTexts texts;
  for (const ParameterDescriptor& parameter : kParameters) {
    // The default texts are plain decimals, so this always has a value.
    EntryText(texts, parameter.parameter) =
        locale.toString(ParseDecimal(parameter.default_text).value_or(0));
  }
  return texts;
}

QString LabelOf(const ParameterDescriptor& parameter) {
  return QString::fromLatin1(parameter.label.data(),
                             static_cast<qsizetype>(parameter.label.size()));
}

// The base class is initialized first, so the sentence is built before label and text are moved
// into the members.
EntryError::EntryError(QString kind, QString label, QString text,
                       QString problem)
    : std::runtime_error(QStringLiteral("The %1 entry \"%2\" %3.")
                             .arg(label, Shown(text), problem)
                             .toStdString()),
      kind_(std::move(kind)),
      label_(std::move(label)),
      text_(std::move(text)) {}

float ConvertSingle(const QString& label, const QString& text,
                    const QLocale& locale) {
  QLocale strict = locale;
  // Without this option "1,234" in an English locale would be read as 1234 instead of being
  // refused.
  strict.setNumberOptions(locale.numberOptions() |
                          QLocale::RejectGroupSeparator);
  bool ok = false;
  double value = strict.toDouble(text, &ok);
  if (!ok) {
    if (std::isinf(value))
      Overflow(label, text, QStringLiteral("single-precision"));
    if (!IsTooSmallForDouble(text, strict)) TypeMismatch(label, text);
    value = text.contains(strict.negativeSign()) ? -0.0 : 0.0;
  }
  // Texts such as "inf" and "nan" can convert with ok set, so they are turned away here.
  if (!std::isfinite(value)) TypeMismatch(label, text);
  const std::optional<float> single = NarrowToSingle(value);
  // 1e39 fits a double but not a float, so it gets past the checks above and fails here.
  if (!single) Overflow(label, text, QStringLiteral("single-precision"));
  return *single;
}

RunParameters ConvertEntries(const EntryTexts& entries, LearningModel model,
                             const QLocale& locale) {
  RunParameters params;
  for (const ParameterDescriptor& parameter : kParameters) {
    const QString label = LabelOf(parameter);
    const QString& text = EntryText(entries, parameter.parameter);
    const float value = ConvertSingle(label, text, locale);
    if (parameter.is_whole()) {
      // The value has already been narrowed to a float, so 16777217 arrives as 16777216. 3e9
      // passes as a float but overflows here.
      const std::optional<std::int32_t> whole = RoundToInt32(value);
      if (!whole) Overflow(label, text, QStringLiteral("whole-number"));
      params.*parameter.whole = *whole;
    } else {
      params.*parameter.single = value;
    }
  }
  params.model = model;
  return params;
}

}  // namespace pkhsim::ui
