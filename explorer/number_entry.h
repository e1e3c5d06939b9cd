#ifndef PKHSIM_EXPLORER_NUMBER_ENTRY_H_
#define PKHSIM_EXPLORER_NUMBER_ENTRY_H_

#include <QAbstractSpinBox>
#include <QLocale>
#include <QString>

namespace pkhsim::explorer {

// How a parameter steps: by a factor (rates, startalpha) or by an amount.
struct StepRule {
  bool logarithmic;
  double step;             // a factor of 10^step per step, or an amount
  int significant_digits;  // of a stepped value's text
};

// A spin box that keeps the text the user typed: whatever it holds is
// read by the window's conversion (entry_conversion.h) and any refusal is
// shown beside it, never corrected. The arrows, the wheel and Page Up/Down
// step the value by its StepRule and write it back in the locale.
class NumberEntry : public QAbstractSpinBox {
  Q_OBJECT

 public:
  NumberEntry(StepRule rule, const QLocale& locale, QWidget* parent = nullptr);

  // The text is QAbstractSpinBox::text(): what the user typed, as typed.
  void setText(const QString& text);  // emits nothing
  void stepBy(int steps) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  // The user changed the text, by typing or stepping.
  void edited(const QString& text);

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  StepEnabled stepEnabled() const override;

 private:
  StepRule rule_;
  QLocale locale_;
};

// `value` with at most `digits` significant digits in `locale`, without
// group separators or trailing zeros.
QString NumberText(double value, int digits, const QLocale& locale);

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_NUMBER_ENTRY_H_
