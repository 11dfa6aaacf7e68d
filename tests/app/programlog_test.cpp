// The program's log file after a start, an import and a quit, written as
// the program writes it: what a DJ reads there in every run, and the
// tracing and debug notes only when the logging rules ask for them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

#include "app/folders.h"
#include "app/logfile.h"
#include "app/maincontroller.h"
#include "library/yplaylistdatabase.h"
#include "mainwindow/guiview.h"
#include "tests/support/testenv.h"

namespace {

int trackCount() { return int(dj::dbase::YPlaylistDatabase::instance()->allTracks().size()); }

class ProgramLog : public ::testing::Test {
 protected:
  void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

  // Starts with factory settings, the library file there from an earlier
  // run, and the program's log file; imports a folder of three tones and
  // an empty file, and quits. The log's text.
  QString startImportQuit() {
    {
      dj::dbase::YPlaylistDatabase* library = dj::dbase::YPlaylistDatabase::instance();
      EXPECT_TRUE(library->changeToLibraryFile(dj::dbase::YPlaylistDatabase::defaultFilePath()));
      library->unloadDatabase(nullptr, nullptr);
    }
    const QString music = dj::test::homeDir() + "/music";
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(dj::test::writeFile(QString("%1/tone %2.wav").arg(music).arg(i),
                                      dj::test::sineWav(220.0 * (i + 1), 1.0)));
    }
    EXPECT_TRUE(dj::test::writeFile(music + "/empty.wav", QByteArray()));

    dj::installLogFile(dj::data_folder());
    auto* controller = new dj::main::MainController(nullptr);
    EXPECT_TRUE(controller->init());
    dj::dbase::YPlaylistDatabase::instance()->scanFolders(music, false);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return trackCount() == 3 && logText().contains("Not imported: "); }, 30000))
        << logText().toStdString();
    delete controller;
    dj::removeLogFile();
    return logText();
  }

  static QString logText() {
    QFile file(dj::LogFile::fileName(dj::data_folder()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
};

// The steps' times, one line each, and the import's files passed over are
// there; no scope's BEGIN or END line besides, nor a debug note.
TEST_F(ProgramLog, ByDefaultHoldsTheStepsAndTheImportAndNoTracing) {
  const QString log = startImportQuit();
  for (const char* line :
       {"orvato.trace: orvato: END__: init: settings - Took ",
        "orvato.trace: orvato: END__: init: window shown - Took ",
        "orvato.trace: orvato: END__: dj::main::MainController::init - Took ",
        "orvato.trace: orvato: END__: library: tracks read - Took ",
        "orvato.notes: Not imported: ", "orvato.notes: DATABASE VERSION=0.044\n"}) {
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
  }
  EXPECT_TRUE(log.contains("empty.wav (it is empty)")) << log.toStdString();
  for (const char* noise : {"BEGIN: ", "END__: dj::dbase::", "Scanned Intervals", "Sterg BD",
                            "Checking table", "Table tblAdmin exists"}) {
    EXPECT_FALSE(log.contains(noise)) << noise << "\n" << log.toStdString();
  }
  EXPECT_EQ(log.count("END__: init: settings"), 1) << log.toStdString();
}

// The rules a README reader sets turn the tracing and the debug notes on.
TEST_F(ProgramLog, TheLoggingRulesAddTheTracingAndTheDebugNotes) {
  QLoggingCategory::setFilterRules("orvato.trace.debug=true\norvato.notes.debug=true");
  const QString log = startImportQuit();
  for (const char* line : {"orvato.trace: orvato: BEGIN: init: settings",
                           "orvato.trace: orvato: END__: init: settings",
                           "orvato.trace: orvato: BEGIN: dj::dbase::SystemDirsThread::run",
                           "orvato.notes: Checking table tracks...",
                           "orvato.notes: ======Sterg BD=======", "orvato.notes: Not imported: "}) {
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
  }
}

// A first start, with no library file yet: one line names the library it
// started, and nothing reads like a fault that did not happen (a table
// "missing" from a file that was never there, Qt's words about the forms).
// What a view puts on the status line is in the log once.
TEST_F(ProgramLog, AFirstStartNamesItsNewLibraryOnceAndWarnsOfNothing) {
  const QString path = dj::dbase::YPlaylistDatabase::defaultFilePath();
  {
    dj::dbase::YPlaylistDatabase* library = dj::dbase::YPlaylistDatabase::instance();
    EXPECT_TRUE(library->changeToLibraryFile(path));
    library->unloadDatabase(nullptr, nullptr);
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + suffix);
  QFile::remove(dj::LogFile::fileName(dj::data_folder()));

  dj::installLogFile(dj::data_folder());
  auto* controller = new dj::main::MainController(nullptr);
  EXPECT_TRUE(controller->init());
  dj::view::GUIView* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* view = qobject_cast<dj::view::GUIView*>(widget)) window = view;
  ASSERT_NE(window, nullptr);
  dj::control_value said;
  said.kind = dj::CV_auto;
  said.text = "File /music/gone.mp3 does not exist. Please relocate.";
  window->receive_action(dj::UI_browser_error, 0, said);
  delete controller;
  dj::removeLogFile();
  const QString log = logText();

  EXPECT_EQ(log.count(QString("A new library was started in %1.").arg(path)), 1)
      << log.toStdString();
  EXPECT_EQ(log.count("File /music/gone.mp3 does not exist. Please relocate."), 1)
      << log.toStdString();
  for (const char* noise : {"doesn't exist, creating it", "connectSlotsByName",
                            "No matching signal", "QFSFileEngine", "No file name specified"}) {
    EXPECT_FALSE(log.contains(noise)) << noise << "\n" << log.toStdString();
  }
}

}  // namespace
