#ifndef PKHSIM_UI_FORM1_H_
#define PKHSIM_UI_FORM1_H_

#include <QLocale>
#include <QWidget>
#include <array>
#include <atomic>
#include <thread>

#include "pkhsim/parameters.h"
#include "pkhsim/stop_flag.h"
#include "ui/go_command.h"

class QCloseEvent;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace pkhsim::ui {

// The program's one window: six parameter boxes, the choice of rule and the
// Go button. Go runs once, on a worker thread while the window stays live
// and shows the progress; then the program ends through
// services.end_program. Every control's object name is its control name
// (Text1, Option2, Command1, ...); the progress bar is Progress1.
class Form1 : public QWidget {
  Q_OBJECT

 public:
  // Without services.report_failure or services.confirm_stop, the window
  // asks with modal boxes of its own.
  explicit Form1(GoServices services, QWidget* parent = nullptr);
  ~Form1() override;

  // Ends the program as closing it would, without asking: a run in
  // progress is stopped (finished files stay, no partial file is left) and
  // the program ends once it has; without a run it ends at once. For a
  // termination signal.
  void EndOnRequest();

  // Services for a real session: the application's exit, the clock, the
  // current directory, every hardware thread, and the window's own boxes.
  static GoServices DesktopServices();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void go();

 private:
  void ShowFailure(const FailureReport& report);
  bool AskToStop();
  void ShowProgress();
  void Finish(const GoOutcome& outcome);
  QLineEdit* AddEntry(const char* label_name, const QString& label_text,
                      const char* box_name, const QString& text, int left,
                      int top);

  QLineEdit* BoxOf(Parameter parameter) const {
    return boxes_[static_cast<std::size_t>(parameter)];
  }

  GoServices services_;
  QLocale locale_;
  std::array<QLineEdit*, kParameterCount> boxes_;  // in kParameters' order
  QRadioButton* pkh_;
  QRadioButton* pkh_plus_;
  QPushButton* go_button_;
  QProgressBar* progress_bar_;
  QTimer* progress_timer_;

  std::atomic<double> progress_{0.0};  // written by the worker
  bool running_ = false;
  // What stops the run, and the run, once Go has started one. Declared
  // last, so that it is joined before anything it uses goes away.
  StopFlag stop_;
  std::jthread worker_;
};

}  // namespace pkhsim::ui

#endif  // PKHSIM_UI_FORM1_H_
