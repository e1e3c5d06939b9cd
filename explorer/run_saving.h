#ifndef PKHSIM_EXPLORER_RUN_SAVING_H_
#define PKHSIM_EXPLORER_RUN_SAVING_H_

#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "explorer/explorer_run.h"
#include "explorer/save_dialog.h"
#include "pkhsim/design.h"

class QWidget;

namespace pkhsim::explorer {

class FigureView;

// What saving asks of the user; the window's services give them.
struct SavingServices {
  // Where to save; empty when cancelled.
  std::function<std::optional<SaveChoice>(QWidget*, const SaveChoice&)>
      choose_save;
  // A yes-or-no question; true for yes.
  std::function<bool(QWidget*, const QString&)> confirm;
  // Tells of a failure.
  std::function<void(QWidget*, const QString&)> report;
  // The file to save the picture shown in, starting in the folder given;
  // empty when cancelled.
  std::function<QString(QWidget*, const QString&)> choose_picture_file;
};

// The explorer's File › Save the run, Save what is shown and Copy the
// picture: the drawn run's files as pkhsim-cli writes them, the tab shown
// as a picture file, the tab shown on the clipboard. Nothing is saved
// before a run is drawn.
class RunSaving : public QObject {
  Q_OBJECT

 public:
  // `window` asks and is told; `shown_view` gives the tab's view shown
  // (null for none).
  RunSaving(SavingServices services, const QLocale& locale, QWidget* window,
            std::function<const FigureView*()> shown_view);

  // The run drawn (null before the first) and its design.
  void SetDrawn(std::shared_ptr<const ExplorerResult> drawn,
                std::shared_ptr<const Design> design);

  // Writes the drawn run's files as `choice` says, each rule's a set of
  // their own as a run of it alone writes them; true when all were written
  // (a failure is reported).
  bool SaveTo(const SaveChoice& choice);

  // The choice Save starts from: the last one made, or the kept one.
  const SaveChoice& last_choice() const { return last_; }
  void set_last_choice(const SaveChoice& choice) { last_ = choice; }

 public slots:
  void saveRun();
  void saveShown();
  void copyPicture();

 signals:
  // What was saved or copied, for the status bar; shown for `timeout_ms`
  // (0: until the next message).
  void told(const QString& message, int timeout_ms);

 private:
  SavingServices services_;
  QLocale locale_;
  QWidget* window_;
  std::function<const FigureView*()> shown_view_;
  std::shared_ptr<const ExplorerResult> drawn_;
  std::shared_ptr<const Design> design_;
  SaveChoice last_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_RUN_SAVING_H_
