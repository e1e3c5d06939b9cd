#ifndef PKHSIM_UI_FORM1_H_
#define PKHSIM_UI_FORM1_H_

#include <QLocale>
#include <QWidget>

#include "ui/go_command.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pkhsim::ui {

// The program's one window: six parameter boxes, the choice of rule and the
// Go button. Go runs once; then the program ends through
// services.end_program. Every control's object name is its control name
// (Text1, Option2, Command1, ...).
class Form1 : public QWidget {
  Q_OBJECT

 public:
  // Without services.report_failure, failures are shown in a modal error
  // box over this window.
  explicit Form1(GoServices services, QWidget* parent = nullptr);

  // Services for a real session: the application's exit, the clock, the
  // current directory, and the window's own error box.
  static GoServices DesktopServices();

 private slots:
  void go();

 private:
  void ShowFailure(const FailureReport& report);
  QLineEdit* AddEntry(const char* label_name, const char* label_text,
                      const char* box_name, const QString& text, int left,
                      int top);

  GoServices services_;
  QLocale locale_;
  QLineEdit* gamma_;
  QLineEdit* beta_e_;
  QLineEdit* beta_i_;
  QLineEdit* startalpha_;
  QLineEdit* lambda_;
  QLineEdit* subjects_;
  QRadioButton* pkh_;
  QRadioButton* pkh_plus_;
  QPushButton* go_button_;
};

}  // namespace pkhsim::ui

#endif  // PKHSIM_UI_FORM1_H_
