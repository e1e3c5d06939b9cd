/*
 * Writes the drawn run's files to a folder, the figure on show to a PNG, or that figure to the
 * clipboard. SetDrawn supplies the run and its design; before that, both saving slots return
 * without asking anything. saveRun gets a choice, makes sure the folder exists and hands over to
 * SaveTo, which commits one set of files per rule. Questions and failures go through the services
 * given, successes out through told.
 */
#include "explorer/run_saving.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <exception>
#include <utility>

#include "explorer/figure_view.h"
#include "output/file_writer.h"
#include "output/run_files.h"
#include "plot/picture_file.h"
#include "plot/results_plot.h"

namespace pkhsim::explorer {
namespace {

// How many files SaveTo writes for `result` as `choice` says.
int FilesSaved(const ExplorerResult& result, const SaveChoice& choice) {
  // Worked out from the choice, not counted while writing, so it must change along with what
  // SaveTo writes. Two rules of 4 groups each, with pictures and tidy, give 2 * (4 * 2 + 1) = 18;
  // with neither, 8.
  int files = 0;
  for (const RuleResults& run : result.runs) {
    const auto groups = static_cast<int>(run.groups.size());
    files += groups * (choice.pictures ? 2 : 1) + (choice.tidy ? 1 : 0);
  }
  return files;
}

}  // namespace

// The window becomes the QObject parent and so deletes this object. shown_view is kept as a
// function and called at each use, so it answers for the tab shown at that moment.
RunSaving::RunSaving(SavingServices services, const QLocale& locale,
                     QWidget* window,
                     std::function<const FigureView*()> shown_view)
    : QObject(window),
      services_(std::move(services)),
      locale_(locale),
      window_(window),
      shown_view_(std::move(shown_view)) {}

void RunSaving::SetDrawn(std::shared_ptr<const ExplorerResult> drawn,
                         std::shared_ptr<const Design> design) {
  // The two must belong together: SaveTo takes the pictures' colour order from the design and
  // dereferences it without a check.
  drawn_ = std::move(drawn);
  design_ = std::move(design);
}

void RunSaving::saveRun() {
  if (!drawn_) return;
  const std::optional<SaveChoice> choice =
      services_.choose_save(window_, last_);
  if (!choice) return;
  // Kept before the folder is checked, so the next Save starts from this choice even if this one
  // is declined or fails.
  last_ = *choice;
  const QString folder = QDir(choice->folder).absolutePath();
  if (!QFileInfo::exists(folder)) {
    if (!services_.confirm(
            window_, QStringLiteral("The folder %1 does not exist. Create it?")
                         .arg(folder))) {
      return;
    }
    if (!QDir().mkpath(folder)) {
      services_.report(
          window_,
          QStringLiteral("%1: the folder could not be created").arg(folder));
      return;
    }
  }
  if (SaveTo(*choice)) {
    // The folder is filled in last, so a "%1" within its name is not taken for a placeholder.
    emit told(QStringLiteral("Saved %1 files to %2")
                  .arg(FilesSaved(*drawn_, *choice))
                  .arg(folder),
              0);
  }
}

void RunSaving::saveShown() {
  const FigureView* view = shown_view_();
  if (!drawn_ || view == nullptr) return;
  const QString start =
      last_.folder.isEmpty() ? QDir::currentPath() : last_.folder;
  QString path = services_.choose_picture_file(window_, start);
  if (path.isEmpty()) return;
  // "curves" becomes "curves.png"; a name that already has a suffix is left as it is.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
  try {
    plot::WritePng(path.toStdString(),
                   view->Picture(QSize(plot::kPlotWidth, plot::kPlotHeight)));
  } catch (const std::exception& error) {
    services_.report(window_, QString::fromStdString(error.what()));
    return;
  }
  emit told(QStringLiteral("Saved the picture shown to %1")
                .arg(QFileInfo(path).absoluteFilePath()),
            0);
}

bool RunSaving::SaveTo(const SaveChoice& choice) {
  if (!drawn_) return false;
  ResultsOutput output;
  output.directory = choice.folder.toStdString();
  output.decimal_separator = locale_.decimalPoint().toStdString();
  try {
    for (const RuleResults& run : drawn_->runs) {
      // A new set for each rule, committed before the next is begun: when the second rule throws,
      // the first one's committed files stay and the result is false.
      FileSet files;
      WriteRunFiles(
          files, output,
          {choice.pictures ? plot::PicturesBesideResults(
                                 {choice.format}, plot::ColourOrderOf(*design_))
                           : PictureWriter(),
           choice.tidy},
          run);
      files.Commit();
    }
  } catch (const std::exception& error) {
    services_.report(window_, QString::fromStdString(error.what()));
    return false;
  }
  return true;
}

// Needs a view but no drawn run, unlike the two saving slots.
void RunSaving::copyPicture() {
  const FigureView* view = shown_view_();
  if (view == nullptr) return;
  // As an image and, for programs that take them, as SVG and PDF, drawn
  // alike.
  const QSize size(plot::kPlotWidth, plot::kPlotHeight);
  const plot::ResultsFigure& figure = view->Shown();
  // Holds the view's figure by reference, so it must not be kept beyond this call; the encoding
  // below is finished before it returns.
  const plot::PictureDrawing draw = [&figure](QPainter& p, QSize logical) {
    plot::DrawResultsFigure(p, logical, figure);
  };
  auto* data = new QMimeData;
  data->setImageData(view->Picture(size));
  for (const auto& [format, type] :
       {std::pair{plot::PictureFormat::kSvg, "image/svg+xml"},
        std::pair{plot::PictureFormat::kPdf, "application/pdf"}}) {
    data->setData(QString::fromLatin1(type),
                  plot::EncodePicture({format}, size, draw, figure.title));
  }
  // The clipboard takes ownership of data, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
  emit told(QStringLiteral("Copied the picture"), 3000);
}

}  // namespace pkhsim::explorer
