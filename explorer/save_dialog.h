#ifndef PKHSIM_EXPLORER_SAVE_DIALOG_H_
#define PKHSIM_EXPLORER_SAVE_DIALOG_H_

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QLineEdit;

namespace pkhsim::explorer {

// Where Save writes, and what besides the results files.
struct SaveChoice {
  QString folder;
  bool pictures = false;
  bool tidy = false;
};

// Asks for a folder (typed, or chosen with Browse…) and whether to write
// the pictures and the tidy CSV too.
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
  QCheckBox* tidy_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_SAVE_DIALOG_H_
