#include "explorer/number_entry.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pkhsim::explorer {

QString NumberText(double value, int digits, const QLocale& locale) {
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  return plain.toString(value, 'g', digits);
}

NumberEntry::NumberEntry(StepRule rule, const QLocale& locale, QWidget* parent)
    : QAbstractSpinBox(parent), rule_(rule), locale_(locale) {
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
  setAccelerated(true);
  // As the window's boxes: any text, of any length.
  lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  connect(lineEdit(), &QLineEdit::textEdited, this, &NumberEntry::edited);
}

void NumberEntry::setText(const QString& text) { lineEdit()->setText(text); }

QSize NumberEntry::sizeHint() const {
  // Room for a seven-digit number and the arrows.
  const QSize base = QAbstractSpinBox::sizeHint();
  const int digits =
      fontMetrics().horizontalAdvance(QStringLiteral("0.00000001"));
  return {std::max(base.width(), digits + 40), base.height()};
}

QValidator::State NumberEntry::validate(QString&, int&) const {
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled NumberEntry::stepEnabled() const {
  return StepUpEnabled | StepDownEnabled;
}

void NumberEntry::stepBy(int steps) {
  bool ok = false;
  QLocale strict = locale_;
  strict.setNumberOptions(QLocale::RejectGroupSeparator);
  const double value = strict.toDouble(text(), &ok);
  if (!ok || !std::isfinite(value)) return;  // nothing to step from
  double next = 0;
  if (rule_.logarithmic) {
    // From 0 or below there is no factor to step by: start at the step.
    next = value > 0 ? value * std::pow(10.0, rule_.step * steps)
                     : std::pow(10.0, -3.0);
  } else {
    next = value + rule_.step * steps;
  }
  const QString stepped = NumberText(next, rule_.significant_digits, locale_);
  lineEdit()->setText(stepped);
  emit edited(stepped);
}

}  // namespace pkhsim::explorer
