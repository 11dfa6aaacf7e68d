#pragma once

// A private home for the benchmarks that run the whole program: HOME, the
// XDG folders and a documents folder under one temporary folder, as the
// tests' homes are made, so a run never sees the user's files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <cstdlib>

#include "app/folders.h"
#include "app/settingsmanager.h"
#include "bench/librarygenerator.h"
#include "library/yplaylistdatabase.h"

namespace dj::bench {

inline void usePrivateHome(const QString& root) {
  const QByteArray home = root.toLocal8Bit();
  setenv("HOME", home.constData(), 1);
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const QByteArray dir = home + "/." + QByteArray(name + 4).toLower();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    setenv(name, dir.constData(), 1);
  }
  const QString runtime = root + "/runtime";
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
  QDir().mkpath(root + "/Documents");
}

// Fills the private home as the program will find it: the 100,000-track
// library in its default place, and config.xml naming the running JACK
// server (JACK_DEFAULT_SERVER) as the output, as "<name>;". Runs in a child
// of the benchmark ("--prepare"), so the library and the settings store
// the generation made are gone before anything is measured. Returns the
// child's exit code, or -1 when this is not the child.
inline int prepareHomeChild(int argc, char** argv) {
  if (argc != 2 || qstrcmp(argv[1], "--prepare") != 0) return -1;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const QString library = dj::data_folder() + "/Orvato.db";
  QFile(library).open(QIODevice::WriteOnly);
  generateLibrary(library);
  dj::dbase::YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
  dj::settings_manager::instance()->setValue(0, "default-output",
                                             qEnvironmentVariable("JACK_DEFAULT_SERVER") + ";");
  return dj::settings_manager::instance()->save() ? 0 : 1;
}

// Runs that child; false when it failed.
inline bool prepareHome() {
  return QProcess::execute(QCoreApplication::applicationFilePath(), {"--prepare"}) == 0;
}

}  // namespace dj::bench
