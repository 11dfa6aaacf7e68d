#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

#include "app/controlvalue.h"
#include "app/shutdownprogress.h"
#include "app/threadexit.h"
#include "app/uiactions.h"

class QMessageBox;

namespace dj {
class settings_browser;
struct WarningBoxSpec;
}  // namespace dj

namespace dj::view {
class resizable_skin_view;
}

namespace dj::common {
class updateChecker;
}

namespace dj::dbase {
class LibraryLinkAdapter;
class YPlaylistDatabase;
}  // namespace dj::dbase

namespace dj::main {

// Brings the program up and down: init creates every long-lived component
// and wires them together, the close action ends the event loop, and the
// destructor takes the components down in order, stores the library on the
// controller's own thread (run) behind a progress dialog the user may
// cancel, and writes config.xml.
class MainController : public QThread {
  Q_OBJECT
 public:
  MainController(QWidget* splash, QObject* parent = nullptr);
  ~MainController() override;

  // The start-up sequence; true when the event loop should run.
  bool init();

  // Writes one start-up step on the splash and lets it repaint.
  void show_splash_message(const QString& text);
  // Progress of the track library's load, in percent; context is the
  // controller. The splash shows it at most about thirty times a second:
  // a repaint costs more than a percent of a large library's load. Always
  // lets the load go on.
  static bool load_progress(int percent, void* context);
  // Progress of the library's storing at shutdown, on the controller's
  // thread; context is the controller. False once the user cancelled.
  static bool store_progress(int percent, void* context);

 signals:
  // The library's tracks, read on a worker from init on, are in place.
  void libraryReady();
  void sendDatabaseBeginUnload();
  void sendDatabaseEndUnload();
  void sendShutdownProgress(float percent);

 public slots:
  // Ends the event loop on "close", storing the window's size first.
  // Before the window exists (a termination signal during init), a box
  // the start waits on about the library closes unanswered, and none is
  // shown after: init then returns false as after "Quit".
  void receive_test_skin_close(dj::UIActionEnum action, int channel, dj::control_value value);
  // Hands the downloaded installer to the desktop and closes the program.
  void install_update(QString setupPath);
  void databaseBeginUnload();
  // Closes the progress dialog.
  void databaseEndUnload();

 protected:
  // Runs only at shutdown: stores the library.
  void run() override;

 private:
  void showMainWindow();
  // Asks the DJ what to do when no library file could be opened: false
  // when the program is to quit.
  bool replaceRefusedLibrary(settings_browser* browserPage);
  // Asks the DJ whether to go back to a library file refused before that
  // opens again (true), or keep the one started in its place (false; also
  // Escape). After false, m_startEnded tells a close while it asked.
  bool askLibraryBack(const QString& text, const QString& informative, const QString& goBack,
                      const QString& stay);
  // The library file is busy in another program, or there is no room for
  // its opening (a full disk): the start waits for it, trying again at the
  // DJ's word, until it opens, is refused for another reason, or the DJ
  // quits (false).
  bool waitForLibrary();
  // Shows one of the start's boxes: whether its accepting button was
  // pressed; false at once when the start was ended.
  bool acceptedAtStart(const WarningBoxSpec& spec);
  // One of the start's two loads (the library's tracks, the engine's
  // outputs and sounds) is done; after both, releaseStartupHeap.
  void startupLoadDone();
  // Gives the heap's free memory the start left back to the system.
  void releaseStartupHeap();

  view::resizable_skin_view* m_mainWindow = nullptr;
  QPointer<QWidget> m_splash;
  QPointer<QMessageBox> m_startBox;  // the start's box that waits, if any
  bool m_startEnded = false;         // a close came before the window
  int m_startupLoadsLeft = 2;
  QElapsedTimer m_progressShown;  // since the load's progress was last shown
  common::updateChecker* m_updateChecker = nullptr;
  QPointer<dbase::YPlaylistDatabase> m_library;  // loaded by init
  // The engine's way into the library; outlives the engine.
  std::unique_ptr<dbase::LibraryLinkAdapter> m_libraryLink;
  dbase::YPlaylistDatabase* m_libraryToStore = nullptr;  // handed to run
  QString m_notStored;  // what run could not write to the library file
  ShutdownProgress m_shutdownProgress;
  std::atomic<bool> m_storeEnded{false};  // run's store of the library is over
  common::ThreadExit m_exit;
};

}  // namespace dj::main
