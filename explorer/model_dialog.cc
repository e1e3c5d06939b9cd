#include "explorer/model_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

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
  // As large as the text wants where the screen has the room, else the
  // screen's free area (the text scrolls), centred over the parent and
  // within that area, room left for a window manager's frame and title
  // bar around it (placed by hand: Qt's own placement leaves the frame out).
  const QMargins frame(8, 32, 8, 8);
  const QScreen* on = parent != nullptr ? parent->screen() : screen();
  if (on == nullptr) {
    resize(760, 820);
    return;
  }
  const QRect room = on->availableGeometry() - frame;
  resize(QSize(760, 820).boundedTo(room.size()).expandedTo(minimumSizeHint()));
  QRect placed(QPoint(0, 0), size());
  placed.moveCenter(parent != nullptr ? parent->frameGeometry().center()
                                      : room.center());
  placed.moveTo(
      std::clamp(placed.left(), room.left(),
                 std::max(room.left(), room.right() + 1 - placed.width())),
      std::clamp(placed.top(), room.top(),
                 std::max(room.top(), room.bottom() + 1 - placed.height())));
  // A window's position is that of its frame.
  move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

}  // namespace pkhsim::explorer
