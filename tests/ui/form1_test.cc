/*
 * Drives the window through its own widgets, found by object name, and watches what it does to its
 * surroundings. Session supplies the services the window calls and records failure reports and
 * exit statuses, so that the test process lives on. Most run tests fill in entries, click
 * Command1, wait in WaitForEnd for the first exit status and only then check reports, statuses and
 * the files in a TempDir.
 */
#include "ui/form1.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pkhsim::ui {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Records what the window asks of its surroundings.
struct Session {
  // Both lists keep every call in order, so the tests can tell one report or exit from a repeated
  // one.
  std::vector<FailureReport> reports;
  std::vector<int> exits;

  GoServices Services(const std::filesystem::path& directory) {
    GoServices services;
    // The callbacks hold a pointer to this Session, so it must stay in place and outlive the
    // window; the tests declare it first. confirm_stop is left unset here, and the one test that
    // needs it adds its own.
    services.report_failure = [this](const FailureReport& r) {
      reports.push_back(r);
    };
    services.end_program = [this](int status) { exits.push_back(status); };
    // A fixed value keeps the clock out of the runs.
    services.clock_state = [] { return std::uint64_t{20261222}; };
    services.output_directory = directory;
    return services;
  }
};

// The run goes on a worker thread: waits, handling events, until the
// window has ended the program.
bool WaitForEnd(const Session& session) {
  // Gives up after 120000 ms and returns false, so callers wrap it in ASSERT_TRUE before they read
  // any result.
  return QTest::qWaitFor([&] { return !session.exits.empty(); }, 120000);
}

// Searches children at every depth for both the name and the type T, so Option1 is found from the
// window although it sits in Frame1. A miss fails the test but still returns null.
template <typename T>
T* Find(QWidget& window, const char* name) {
  T* widget = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// FileName("PKH", 1) gives "PKH Kestrovane expt1.txt".
std::string FileName(const char* prefix, int experiment) {
  return std::string(prefix) + " Kestrovane expt" + std::to_string(experiment) +
         ".txt";
}

TEST(Form1Test, ControlsAsLaidOut) {
  Session session;
  Form1 window(session.Services({}));
  EXPECT_EQ(window.objectName(), "Form1");
  EXPECT_EQ(window.windowTitle(), "Form1");
  EXPECT_EQ(window.size(), QSize(319, 369));

  const struct {
    const char* name;
    const char* text;
    // Relative to the parent widget: Option1 and Option2 are measured from the corner of Frame1,
    // not of the window. An x of 40 stands for 600 twips.
    QRect geometry;  // twips / 15
  } controls[] = {
      {"Label1", "gamma", {24, 16, 57, 17}},
      {"Text1", "0.01", {80, 16, 49, 19}},
      {"Label2", "beta_e", {24, 56, 57, 17}},
      {"Text2", "0.01", {80, 56, 49, 19}},
      {"Label3", "beta_i", {24, 96, 57, 17}},
      {"Text3", "0.01", {80, 96, 49, 19}},
      {"Label4", "startalpha", {24, 128, 57, 17}},
      {"Text4", "0.5", {80, 128, 49, 19}},
      {"Label6", "lambda", {24, 168, 57, 17}},
      {"Text6", "1", {80, 168, 49, 19}},
      {"Label5", "Subjects", {176, 16, 57, 17}},
      {"Text5", "20", {232, 16, 49, 19}},
      {"Frame1", "Choose model", {32, 208, 257, 65}},
      {"Option1", "PKH", {40, 24, 65, 33}},
      {"Option2", "PKH+", {136, 24, 97, 33}},
      {"Command1", "Go", {112, 296, 89, 48}},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Find<QWidget>(window, c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.geometry);
    // Each kind of widget keeps its text behind a different call, and at most one of the casts
    // succeeds. If none does, the text stays empty and the comparison fails, since no expected
    // text is empty.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* box = qobject_cast<QLineEdit*>(widget)) text = box->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text();
    }
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) text = frame->title();
    EXPECT_EQ(text.toStdString(), c.text);
  }

  auto* frame = Find<QGroupBox>(window, "Frame1");
  for (const char* name : {"Option1", "Option2"}) {
    auto* option = Find<QRadioButton>(window, name);
    // Qt makes radio buttons exclude each other among those with the same parent, so the frame has
    // to be the parent of both.
    EXPECT_EQ(option->parentWidget(), frame);
    EXPECT_EQ(option->font().family(), "Arial");
    EXPECT_EQ(option->font().pointSizeF(), 14.25);
  }
  auto* go = Find<QPushButton>(window, "Command1");
  // QFont::family() returns the family asked for, while QFontInfo below returns the one really
  // used; that is why the two checks name different fonts.
  EXPECT_EQ(go->font().family(), "Arial");
  EXPECT_EQ(go->font().pointSizeF(), 27.75);
  // Debian's metric-compatible stand-in keeps the widths of Arial.
  EXPECT_EQ(QFontInfo(go->font()).family(), "Liberation Sans");
  // Only the options and Go have a font of their own; the label keeps the window's.
  EXPECT_EQ(Find<QLabel>(window, "Label1")->font().family(),
            window.font().family());
  EXPECT_TRUE(Find<QRadioButton>(window, "Option1")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(window, "Option2")->isChecked());
}

TEST(Form1Test, FocusStartsOnGoAndFollowsTheListedOrder) {
  Session session;
  Form1 window(session.Services({}));
  window.show();
  // Qt gives keyboard focus only inside the active window, so focusWidget() could be null before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Eight stops, then Command1 again to show that Tab wraps round. Option2 is no stop of its own
  // while Option1 is the checked button of the pair.
  const char* order[] = {"Command1", "Text4", "Text1",   "Text2",   "Text3",
                         "Text6",    "Text5", "Option1", "Command1"};
  for (const char* name : order) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

TEST(Form1Test, OptionButtonsExcludeEachOther) {
  Session session;
  Form1 window(session.Services({}));
  window.show();
  auto* pkh = Find<QRadioButton>(window, "Option1");
  auto* pkh_plus = Find<QRadioButton>(window, "Option2");
  // Option1 starts checked, so clicking Option2 first makes both clicks change something.
  QTest::mouseClick(pkh_plus, Qt::LeftButton);
  EXPECT_TRUE(pkh_plus->isChecked());
  EXPECT_FALSE(pkh->isChecked());
  QTest::mouseClick(pkh, Qt::LeftButton);
  EXPECT_TRUE(pkh->isChecked());
  EXPECT_FALSE(pkh_plus->isChecked());
}

TEST(Form1Test, GoWithTheStartingEntriesWritesFourFilesInTheWorkingDirectory) {
  TempDir dir;
  const QString previous = QDir::currentPath();
  // The empty directory passed to Services leaves the files to the process's working directory, so
  // that is moved to the temporary one for the run.
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path().string())));
  Session session;
  Form1 window(session.Services({}));
  window.show();
  auto* go = Find<QPushButton>(window, "Command1");
  QTest::mouseClick(go, Qt::LeftButton);
  // Looked at before any event is handled, so the click itself must have disabled the controls,
  // not something the run does later.
  for (const char* name :
       {"Command1", "Text1", "Text5", "Option1", "Option2"}) {
    EXPECT_FALSE(Find<QWidget>(window, name)->isEnabled()) << name;
  }
  ASSERT_TRUE(WaitForEnd(session));
  // Put back only after the run has ended, because files are written into the working directory
  // until then.
  QDir::setCurrent(previous);

  auto* bar = Find<QProgressBar>(window, "Progress1");
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(session.reports.empty());
  // Comparing the whole list shows that the program was ended once, not just that it ended well.
  EXPECT_EQ(session.exits, std::vector<int>{kExitDone});
  ASSERT_EQ(dir.Entries(),
            (std::set<std::string>{FileName("PKH", 1), FileName("PKH", 2),
                                   FileName("PKH", 3), FileName("PKH", 4)}));
  const std::string text = ReadFile(dir / FileName("PKH", 1));
  // Starts with the CR LF of the line before, so gamma has to begin a line. The seed varies in
  // principle, so of its line only the name is checked.
  const std::string header_tail =
      "\r\ngamma\t0.01\r\nbeta_e\t0.01\r\nbeta_i\t0.01\r\n"
      "startalpha\t0.5\r\nlambda\t1\r\nsubjects\t20\r\n\r\n\r\n";
  EXPECT_TRUE(text.starts_with("seed\t"));
  EXPECT_NE(text.find(header_tail), std::string::npos);
}

TEST(Form1Test, SecondOptionWritesThePlusFilesAndKeysPressGo) {
  // A run ends the program, so each key gets a window, session and directory of its own.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    TempDir dir;
    Session session;
    Form1 window(session.Services(dir.path()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Find<QRadioButton>(window, "Option2")->setChecked(true);
    // Two subjects in place of 20 keep the three runs short.
    Find<QLineEdit>(window, "Text5")->setText("2");
    auto* go = Find<QPushButton>(window, "Command1");
    go->setFocus();
    QTest::keyClick(go, key);
    ASSERT_TRUE(WaitForEnd(session));
    EXPECT_EQ(session.exits, std::vector<int>{kExitDone}) << key;
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{
                                 FileName("PKH+", 1), FileName("PKH+", 2),
                                 FileName("PKH+", 3), FileName("PKH+", 4)}));
  }
}

TEST(Form1Test, FailuresAreReportedOnceAndEndTheProgram) {
  const struct {
    const char* box;
    const char* text;
    const char* kind;
    // 1e39 is already beyond a single, while 3e9 fits one and is refused for the whole-number
    // range instead, in lambda as well as in Subjects.
    const char* detail;
  } cases[] = {
      {"Text1", "abc", "Type mismatch",
       "The gamma entry \"abc\" is not a number."},
      {"Text3", "", "Type mismatch", "The beta_i entry \"\" is not a number."},
      {"Text4", "1e39", "Overflow",
       "The startalpha entry \"1e39\" is beyond the single-precision range."},
      {"Text5", "3e9", "Overflow",
       "The Subjects entry \"3e9\" is beyond the whole-number range."},
      {"Text6", "3e9", "Overflow",
       "The lambda entry \"3e9\" is beyond the whole-number range."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    TempDir dir;
    Session session;
    Form1 window(session.Services(dir.path()));
    Find<QLineEdit>(window, c.box)->setText(QString::fromUtf8(c.text));
    QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd(session));
    ASSERT_EQ(session.reports.size(), 1u);
    EXPECT_EQ(session.reports[0].kind.toStdString(), c.kind);
    EXPECT_EQ(session.reports[0].detail.toStdString(), c.detail);
    EXPECT_EQ(session.exits, std::vector<int>{kExitFailed});
    // A bad entry ends Go before the first file is created, even when the box is one of the last
    // to be read.
    EXPECT_TRUE(dir.Entries().empty());
  }
}

TEST(Form1Test, UnwritableFileIsReportedAndEarlierFilesStay) {
  TempDir dir;
  // A directory under the second file's name makes opening that file fail whatever rights the user
  // has; taking away write permission would not stop root.
  std::filesystem::create_directory(dir / FileName("PKH", 2));
  Session session;
  Form1 window(session.Services(dir.path()));
  Find<QLineEdit>(window, "Text5")->setText("1");
  QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);
  ASSERT_TRUE(WaitForEnd(session));
  ASSERT_EQ(session.reports.size(), 1u);
  EXPECT_EQ(session.reports[0].kind, "File error");
  EXPECT_EQ(session.reports[0].detail.toStdString(),
            "Cannot write \"" + (dir / FileName("PKH", 2)).string() +
                "\": Is a directory.");
  EXPECT_EQ(session.exits, std::vector<int>{kExitFailed});
  // The second name is the directory made above. Files 3 and 4 are missing because the run ends at
  // the first file it cannot write.
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{FileName("PKH", 1), FileName("PKH", 2)}));
}

TEST(Form1Test, GermanLocaleShowsAndWritesDecimalCommas) {
  // A default-constructed QLocale copies the current default, which is restored below for the
  // other tests.
  const QLocale previous;
  // Has to come before the window is built, since the boxes already hold their starting texts when
  // the constructor returns.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TempDir dir;
  Session session;
  {
    Form1 window(session.Services(dir.path()));
    EXPECT_EQ(Find<QLineEdit>(window, "Text1")->text(), "0,01");
    Find<QLineEdit>(window, "Text5")->setText("1");
    QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd(session));
  }
  // The window is gone by now, so it never sees the locale change back.
  QLocale::setDefault(previous);
  EXPECT_EQ(session.exits, std::vector<int>{kExitDone});
  const std::string text = ReadFile(dir / FileName("PKH", 2));
  EXPECT_NE(text.find("\r\ngamma\t0,01\r\nbeta_e\t0,01\r\nbeta_i\t0,01\r\n"
                      "startalpha\t0,5\r\nlambda\t1\r\nsubjects\t1\r\n"),
            std::string::npos);
  // No dot anywhere in the file: the result numbers must use the comma too, not only the header.
  EXPECT_EQ(text.find('.'), std::string::npos);
}

TEST(Form1Test, ClosingDuringARunAsksThenStopsItAndWritesNothingUnfinished) {
  TempDir dir;
  Session session;
  int asked = 0;
  GoServices services = session.Services(dir.path());
  // Stands in for the question to the user: it counts how often it is asked and answers yes, which
  // lets the stop go ahead. It must be set before the window is built from services.
  services.confirm_stop = [&asked] {
    ++asked;
    return true;
  };
  Form1 window(services);
  window.show();
  // Hours of work on any machine: its first experiment is unfinished when
  // the window is closed.
  Find<QLineEdit>(window, "Text5")->setText("2000000000");
  QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);
  EXPECT_TRUE(Find<QProgressBar>(window, "Progress1")->isVisible());
  window.close();
  // The run is on another thread, so the exit status is waited for and not expected as soon as
  // close() returns.
  ASSERT_TRUE(WaitForEnd(session));

  EXPECT_EQ(asked, 1);
  // A stop the user asked for is no failure to report, yet the exit status is kExitFailed because
  // the files were not made.
  EXPECT_TRUE(session.reports.empty());
  EXPECT_EQ(dir.Entries(), std::set<std::string>{});
  EXPECT_EQ(session.exits, std::vector<int>{kExitFailed});
}

TEST(Form1Test, ClosingBeforeGoWritesNothing) {
  TempDir dir;
  Session session;
  {
    Form1 window(session.Services(dir.path()));
    window.show();
    EXPECT_TRUE(window.close());
  }
  // Closing an idle window does not call end_program, unlike EndOnRequest, which does so even when
  // nothing runs.
  EXPECT_TRUE(session.exits.empty());
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(Form1Test, APasteLongerThanTheDefaultLimitIsReadWhole) {
  // A million characters that read as 1: cut at any length they would
  // read as 0.
  const QString pasted = QString(999999, u'0') + u'1';
  TempDir dir;
  Session session;
  Form1 window(session.Services(dir.path()));
  auto* subjects = Find<QLineEdit>(window, "Text5");
  // Selected first so that the insertion replaces the starting 20; without this the zeros would be
  // added to it.
  subjects->selectAll();
  subjects->insert(pasted);  // what a paste does
  EXPECT_EQ(subjects->text(), pasted);
  QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);
  ASSERT_TRUE(WaitForEnd(session));
  EXPECT_EQ(session.exits, std::vector<int>{kExitDone});
  // The header shows the converted number, not the million characters that were typed.
  EXPECT_NE(ReadFile(dir / FileName("PKH", 3)).find("\r\nsubjects\t1\r\n"),
            std::string::npos);

  // Reported, the long text is shown by its start and its length.
  Session failing;
  Form1 other(failing.Services(dir.path()));
  // Nothing is selected here, so the text goes in behind the starting 0.01.
  Find<QLineEdit>(other, "Text1")->insert(QString(100000, u'x'));
  QTest::mouseClick(Find<QPushButton>(other, "Command1"), Qt::LeftButton);
  ASSERT_TRUE(WaitForEnd(failing));
  ASSERT_EQ(failing.reports.size(), 1u);
  // The entry is 4 + 100000 = 100004 characters long, and the report shows the first 40 of them:
  // 0.01 and 36 times x, then an ellipsis.
  EXPECT_EQ(
      failing.reports[0].detail,
      QStringLiteral("The gamma entry \"0.01%1\u2026 (100004 characters)\" "
                     "is not a number.")
          .arg(QString(36, u'x')));
}

TEST(Form1Test, EndOnRequestStopsARunOrEndsAtOnce) {
  TempDir dir;
  {
    Session idle;
    Form1 window(idle.Services(dir.path()));
    window.EndOnRequest();
    // With no run to stop, the status is there as soon as the call returns, without waiting for
    // events.
    EXPECT_EQ(idle.exits, std::vector<int>{kExitFailed});
  }
  Session session;
  Form1 window(session.Services(dir.path()));
  // Enough subjects that the run is still in its first experiment when the request comes.
  Find<QLineEdit>(window, "Text5")->setText("100000000");
  QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);
  // No confirm_stop is given in this test: the request ends the run without a question, and the
  // status follows once the worker has stopped.
  window.EndOnRequest();
  ASSERT_TRUE(WaitForEnd(session));
  EXPECT_EQ(session.exits, std::vector<int>{kExitFailed});
  EXPECT_TRUE(session.reports.empty());
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace pkhsim::ui
