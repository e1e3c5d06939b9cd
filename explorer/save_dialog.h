#ifndef PKHSIM_EXPLORER_SAVE_DIALOG_H_
#define PKHSIM_EXPLORER_SAVE_DIALOG_H_

#include <QDialog>
#include <QString>
#include <optional>

#include "plot/picture_options.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace pkhsim::explorer {

// Where Save writes, and what besides the results files.
struct SaveChoice {
  QString folder;
  bool pictures = false;
  bool tidy = false;
  plot::PictureFormat format = plot::PictureFormat::kPng;  // of the pictures
};

// Asks for a folder (typed, or chosen with Browse…) and whether to write
// the pictures (as PNG, SVG or PDF) and the tidy CSV too.
class SaveDialog : public QDialog {
  Q_OBJECT

 public:
  SaveDialog(const SaveChoice& last, QWidget* parent = nullptr);
  SaveChoice choice() const;

  // Shows the dialog; empty when cancelled.
  static std::optional<SaveChoice> Ask(QWidget* parent, const SaveChoice& last);

 private slots:
  void browse();

 private:
  QLineEdit* folder_;
  QCheckBox* pictures_;
  QComboBox* format_;
  QCheckBox* tidy_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_SAVE_DIALOG_H_
