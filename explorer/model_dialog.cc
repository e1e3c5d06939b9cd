#include "explorer/model_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace pkhsim::explorer {

QString ModelDialog::ModelText() {
  // Compiled in from docs/model.md (see CMakeLists.txt), so it is there
  // wherever the program is installed.
  QFile file(QStringLiteral(":/docs/model.md"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

ModelDialog::ModelDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutTheModel"));
  setWindowTitle(QStringLiteral("About the model"));
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("ModelText"));
  browser_->setOpenExternalLinks(true);
  browser_->setMarkdown(ModelText());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_);
  layout->addWidget(buttons);
  resize(760, 820);
}

}  // namespace pkhsim::explorer
