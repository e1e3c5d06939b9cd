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

}  // namespace

EntryTexts StartingEntries(const QLocale& locale) {
  return {locale.toString(0.01), locale.toString(0.01), locale.toString(0.01),
          locale.toString(0.5),  locale.toString(1.0),  locale.toString(20.0)};
}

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
  if (!std::isfinite(value)) TypeMismatch(label, text);
  const std::optional<float> single = NarrowToSingle(value);
  if (!single) Overflow(label, text, QStringLiteral("single-precision"));
  return *single;
}

RunParameters ConvertEntries(const EntryTexts& entries, LearningModel model,
                             const QLocale& locale) {
  RunParameters params;
  params.gamma = ConvertSingle(QStringLiteral("gamma"), entries.gamma, locale);
  params.beta_e =
      ConvertSingle(QStringLiteral("beta_e"), entries.beta_e, locale);
  params.beta_i =
      ConvertSingle(QStringLiteral("beta_i"), entries.beta_i, locale);
  params.startalpha =
      ConvertSingle(QStringLiteral("startalpha"), entries.startalpha, locale);
  params.lambda =
      ConvertSingle(QStringLiteral("lambda"), entries.lambda, locale);
  const QString subjects_label = QStringLiteral("Subjects");
  const std::optional<std::int32_t> subjects =
      RoundToInt32(ConvertSingle(subjects_label, entries.subjects, locale));
  if (!subjects) {
    Overflow(subjects_label, entries.subjects, QStringLiteral("whole-number"));
  }
  params.subjects = *subjects;
  params.model = model;
  return params;
}

}  // namespace pkhsim::ui
