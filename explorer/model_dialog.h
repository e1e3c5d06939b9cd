#ifndef PKHSIM_EXPLORER_MODEL_DIALOG_H_
#define PKHSIM_EXPLORER_MODEL_DIALOG_H_

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace pkhsim::explorer {

// Help › About the model: the rules' update equations and the built-in
// experiments' designs, the text of the README's section on the model
// (docs/model.md, compiled into the program).
class ModelDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ModelDialog(QWidget* parent = nullptr);

  // The Markdown shown.
  static QString ModelText();

  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_MODEL_DIALOG_H_
