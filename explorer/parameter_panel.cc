/*
 * Builds one row per parameter, in which the entry's text is the value that counts and the slider
 * only follows it. Typing, stepping and sliding all end in OnEdited, which checks that row, then
 * the whole set, and emits either parametersChanged or parametersRefused. SetTexts goes through
 * the same Check but emits neither. The refusal labels are state as well as display: Parameters()
 * reads them, so a row's Check has to run after its text changes.
 */
#include "explorer/parameter_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "model/group_design.h"
#include "model/number_conversion.h"

namespace pkhsim::explorer {
namespace {

// How each parameter is entered and slid.
struct ParameterControl {
  // Used by the arrows, the wheel and the page keys, apart from the slider: lambda steps by 1 here
  // but slides by 0.5, and a rate steps by a factor of 10^0.05, about 1.12.
  StepRule step;
  // The slider: logarithmic from `low` to `high` over kLogPositions, or
  // linear from `low` to `high` in steps of `slider_step`.
  bool log_slider;
  // Must be above 0 for a logarithmic slider, which divides by it and takes logarithms.
  double low;
  double high;
  // Left at 0 in the logarithmic rows, where nothing divides by it.
  double slider_step;
};

// Over the four decades from 1e-4 to 1 this gives 250 positions a decade, so one position changes
// the value by about 0.9%.
constexpr int kLogPositions = 1000;

// In kParameters' order.
constexpr ParameterControl kControls[ParameterPanel::kRows] = {
    {{true, 0.05, 3}, true, 1e-4, 1, 0},  // gamma
    {{true, 0.05, 3}, true, 1e-4, 1, 0},  // beta_e
    {{true, 0.05, 3}, true, 1e-4, 1, 0},  // beta_i
    {{true, 0.05, 3}, true, 1e-3, 1, 0},  // startalpha
    {{false, 1, 7}, false, 0, 10, 0.5},   // lambda
    {{false, 1, 10}, false, 1, 2000, 1},  // subjects
};

// The slider's last position, counting from 0: lambda gives (10 - 0) / 0.5 = 20, subjects 1999.
// Rounding keeps a quotient that falls just short of a whole number from losing the last position.
int Positions(const ParameterControl& control) {
  return control.log_slider
             ? kLogPositions
             : static_cast<int>(std::lround((control.high - control.low) /
                                            control.slider_step));
}

double ValueAt(const ParameterControl& control, int position) {
  if (control.log_slider) {
    return control.low *
           std::pow(control.high / control.low,
                    static_cast<double>(position) / kLogPositions);
  }
  return control.low + control.slider_step * position;
}

// The inverse of ValueAt, to the nearest position: gamma 0.01 gives log(100) / log(10000) * 1000 =
// 500. A value outside the slider's range is held at the nearer end, while the entry keeps its
// text.
int PositionOf(const ParameterControl& control, double value) {
  double at = 0;
  if (control.log_slider) {
    // Zero and negative values have no usable logarithm, so they go to the left end.
    at = value > 0 ? std::log(value / control.low) /
                         std::log(control.high / control.low) * kLogPositions
                   : 0;
  } else {
    at = (value - control.low) / control.slider_step;
  }
  // A NaN would pass through the clamp, and rounding it to an integer has no meaningful result.
  // The clamp comes before the rounding so that a huge value cannot overflow the int.
  if (!std::isfinite(at)) at = 0;
  return static_cast<int>(std::lround(
      std::clamp(at, 0.0, static_cast<double>(Positions(control)))));
}

// The parameter of the panel's row `index`.
const ParameterDescriptor& DescriptorAt(int index) {
  return kParameters[index];
}
Parameter ParameterAt(int index) { return DescriptorAt(index).parameter; }

}  // namespace

ParameterPanel::ParameterPanel(const QLocale& locale, QWidget* parent)
    : QWidget(parent), locale_(locale) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < kRows; ++i) {
    const ParameterControl& control = kControls[i];
    const QString name = ui::LabelOf(DescriptorAt(i));
    auto* label = new QLabel(name, this);
    Row& row = rows_[i];
    row.entry = new NumberEntry(control.step, locale_, this);
    row.entry->setObjectName(name + QStringLiteral("Entry"));
    row.entry->setAccessibleName(name);
    label->setBuddy(row.entry);
    row.slider = new QSlider(Qt::Horizontal, this);
    row.slider->setObjectName(name + QStringLiteral("Slider"));
    row.slider->setAccessibleName(
        name + (control.log_slider ? QStringLiteral(" (logarithmic slider)")
                                   : QStringLiteral(" slider")));
    row.slider->setRange(0, Positions(control));
    row.slider->setMinimumWidth(140);
    row.refusal = new QLabel(this);
    row.refusal->setObjectName(name + QStringLiteral("Refusal"));
    row.refusal->setStyleSheet(QStringLiteral("color: #b00020"));
    row.refusal->setWordWrap(true);
    row.note = new QLabel(this);
    row.note->setObjectName(name + QStringLiteral("Note"));
    row.note->setStyleSheet(QStringLiteral("color: #7a4f00"));
    row.note->setWordWrap(true);
    row.note->setVisible(false);
    // As rich text, which a tooltip wraps; plain text would be one line
    // as wide as the sentence.
    const QString effect =
        QStringLiteral("<p>") +
        QString::fromUtf8(DescriptorAt(i).effect.data(),
                          static_cast<qsizetype>(DescriptorAt(i).effect.size()))
            .toHtmlEscaped() +
        QStringLiteral("</p>");
    for (QWidget* widget :
         {static_cast<QWidget*>(label), static_cast<QWidget*>(row.entry),
          static_cast<QWidget*>(row.slider)}) {
      widget->setToolTip(effect);
    }
    auto* messages = new QVBoxLayout;
    messages->setSpacing(0);
    messages->addWidget(row.refusal);
    messages->addWidget(row.note);
    // Each parameter takes two grid rows: the controls in row 2i, the messages below them in row
    // 2i + 1, spanning the entry and slider columns.
    grid->addWidget(label, 2 * i, 0);
    grid->addWidget(row.entry, 2 * i, 1);
    grid->addWidget(row.slider, 2 * i, 2);
    grid->addLayout(messages, 2 * i + 1, 1, 1, 2);
    // A parameter stored as a whole number gets no box; its `free` stays null, which
    // FreeParameters has to test for.
    if (!DescriptorAt(i).is_whole()) {
      row.free = new QCheckBox(QStringLiteral("free"), this);
      row.free->setObjectName(name + QStringLiteral("Free"));
      row.free->setAccessibleName(QStringLiteral("Fit ") + name);
      row.free->setToolTip(QStringLiteral("Fit ") + name +
                           QStringLiteral(" to the loaded data"));
      grid->addWidget(row.free, 2 * i, 3);
      connect(row.free, &QCheckBox::toggled, this,
              &ParameterPanel::freeChanged);
    }
    connect(row.entry, &NumberEntry::edited, this, [this, i] { OnEdited(i); });
    // actionTriggered comes from the user's actions and not from setValue, so Check can move the
    // slider without coming back here. At this point sliderPosition() is already the new position
    // while value() is still the old one.
    connect(row.slider, &QSlider::actionTriggered, this,
            [this, i] { OnSliderMoved(i, rows_[i].slider->sliderPosition()); });
  }
  grid->setColumnStretch(2, 1);
}

ui::EntryTexts ParameterPanel::Texts() const {
  ui::EntryTexts texts;
  for (int i = 0; i < kRows; ++i) {
    ui::EntryText(texts, ParameterAt(i)) = rows_[i].entry->text();
  }
  return texts;
}

void ParameterPanel::SetTexts(const ui::EntryTexts& texts) {
  for (int i = 0; i < kRows; ++i) {
    // Setting the text emits nothing, so Check is called here to bring the messages and the slider
    // into line. Its result is not needed: an unusable text is shown with its refusal.
    rows_[i].entry->setText(ui::EntryText(texts, ParameterAt(i)));
    Check(i);
  }
}

std::vector<Parameter> ParameterPanel::FreeParameters() const {
  std::vector<Parameter> free;
  for (int i = 0; i < kRows; ++i) {
    if (rows_[i].free != nullptr && rows_[i].free->isChecked()) {
      free.push_back(ParameterAt(i));
    }
  }
  return free;
}

QString ParameterPanel::refusal(int index) const {
  return rows_[index].refusal->text();
}

QString ParameterPanel::note(int index) const {
  return rows_[index].note->text();
}

// Relies on the refusals left by the last Check of each row, then converts all the texts together,
// since that conversion can refuse too. Either refusal gives an empty result, not an exception.
std::optional<RunParameters> ParameterPanel::Parameters() const {
  for (const Row& row : rows_) {
    if (!row.refusal->text().isEmpty()) return std::nullopt;
  }
  try {
    return ui::ConvertEntries(Texts(), LearningModel::PKH, locale_);
  } catch (const ui::EntryError&) {
    return std::nullopt;
  }
}

bool ParameterPanel::Check(int index) {
  const ParameterControl& control = kControls[index];
  Row& row = rows_[index];
  const QString label = ui::LabelOf(DescriptorAt(index));
  QString refusal;
  double value = 0;
  try {
    value = ui::ConvertSingle(label, row.entry->text(), locale_);
    // A number can fit single precision and still not fit a 32-bit integer. This asks
    // whole_valued, not is_whole(), which decides about the "free" box.
    if (DescriptorAt(index).whole_valued && !RoundToInt32(value)) {
      refusal = QStringLiteral("Overflow: beyond the whole-number range");
    }
  } catch (const ui::EntryError& error) {
    // The kind is compared as text, so it must match the conversion's wording exactly; every other
    // kind is described as out of range.
    refusal = error.kind() + QStringLiteral(": ") +
              (error.kind() == QStringLiteral("Type mismatch")
                   ? QStringLiteral("not a number")
                   : QStringLiteral("beyond the single-precision range"));
  }
  QString note;
  // Worked out only for a usable entry, as `value` means nothing after a refusal.
  if (refusal.isEmpty() && ParameterAt(index) == Parameter::kLambda) {
    note = QString::fromStdString(LambdaRoundingNote(
        static_cast<float>(value), locale_.decimalPoint().toStdString()));
  }
  row.refusal->setText(refusal);
  row.refusal->setVisible(!refusal.isEmpty());
  row.note->setText(note);
  row.note->setVisible(!note.isEmpty());
  row.entry->setAccessibleDescription(refusal.isEmpty() ? note : refusal);
  // After a refusal there is no value to show, so the slider stays where it was.
  if (!refusal.isEmpty()) return false;
  const QSignalBlocker quiet(row.slider);
  row.slider->setValue(PositionOf(control, value));
  return true;
}

void ParameterPanel::OnEdited(int index) {
  // Check comes first so that this row's refusal is current when Parameters() reads them all. A
  // good edit is still reported as refused while another row is unusable.
  if (Check(index) && Parameters()) {
    emit parametersChanged();
  } else {
    emit parametersRefused();
  }
}

// Writes the slider's value as text and then goes the way of a typed edit, so the rounded text is
// what gets used: gamma at position 501 is 0.01009..., entered as 0.0101. setText emits nothing,
// hence the direct call to OnEdited.
void ParameterPanel::OnSliderMoved(int index, int position) {
  const ParameterControl& control = kControls[index];
  const double value = ValueAt(control, position);
  rows_[index].entry->setText(
      control.log_slider
          ? NumberText(value, 3, locale_)
          : NumberText(value, control.step.significant_digits, locale_));
  OnEdited(index);
}

}  // namespace pkhsim::explorer
