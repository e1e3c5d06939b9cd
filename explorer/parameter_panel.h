#ifndef PKHSIM_EXPLORER_PARAMETER_PANEL_H_
#define PKHSIM_EXPLORER_PARAMETER_PANEL_H_

#include <QLocale>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "explorer/number_entry.h"
#include "pkhsim/parameters.h"
#include "ui/entry_conversion.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace pkhsim::explorer {

// The six parameters, each an entry with a slider and a tooltip saying what
// it does and, when its text cannot be used, the reason beside it (or a note
// when it is used otherwise than written); beside each single-precision one
// a box that marks it free for a fit. Entries are read with the window's
// conversion and refusals, in the given locale.
class ParameterPanel : public QWidget {
  Q_OBJECT

 public:
  // The rows, one per parameter in kParameters' order, the order of the
  // window's boxes: gamma, beta_e, beta_i, startalpha, lambda, subjects.
  static constexpr int kRows = static_cast<int>(kParameterCount);

  explicit ParameterPanel(const QLocale& locale, QWidget* parent = nullptr);

  ui::EntryTexts Texts() const;
  // Shows `texts` (and any refusals); emits nothing.
  void SetTexts(const ui::EntryTexts& texts);

  // The parameters, when every entry can be used (model and seed unset).
  std::optional<RunParameters> Parameters() const;

  NumberEntry* entry(int index) const { return rows_[index].entry; }
  // The refusal shown beside an entry; empty when it can be used.
  QString refusal(int index) const;
  // The note shown beside an entry that is used otherwise than written
  // (a lambda that is not a whole number); empty when there is none.
  QString note(int index) const;

  // The box marking row `index`'s parameter free; null for subjects.
  QCheckBox* free_box(int index) const { return rows_[index].free; }
  // The parameters marked free, in kParameters' order.
  std::vector<Parameter> FreeParameters() const;

 signals:
  // The user changed an entry (or its slider) and every entry can be used.
  void parametersChanged();
  // The user changed an entry (or its slider) and some entry cannot be used.
  void parametersRefused();
  // A box marking a parameter free was ticked or cleared.
  void freeChanged();

 private:
  struct Row {
    NumberEntry* entry = nullptr;
    QSlider* slider = nullptr;
    QLabel* refusal = nullptr;
    QLabel* note = nullptr;
    QCheckBox* free = nullptr;
  };
  void OnEdited(int index);
  void OnSliderMoved(int index, int position);
  // Checks one entry: shows its refusal, moves its slider; true if usable.
  bool Check(int index);

  QLocale locale_;
  std::array<Row, kRows> rows_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_PARAMETER_PANEL_H_
