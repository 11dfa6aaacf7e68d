#include "app/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace dj {

namespace {

const char kDataFolderName[] = "Orvato 40";

QString existingStandardFolder(QStandardPaths::StandardLocation location) {
  const QString path = QStandardPaths::writableLocation(location);
  if (path.isEmpty() || path == QDir::homePath() || !QFileInfo(path).isDir()) return {};
  return QDir::cleanPath(path);
}

QString ensured(const QString& path) {
  QDir().mkpath(path);
  return path;
}

// A sample folder starts with copies of the factory sounds when it is made;
// a folder that exists is left as it is, and no file is ever overwritten.
QString seeded(const QString& path) {
  if (QFileInfo(path).isDir() || !QDir().mkpath(path)) return path;
  const QDir factory(common::application_path() + QStringLiteral("/Samples"));
  for (const QFileInfo& file : factory.entryInfoList(QDir::Files, QDir::Name))
    QFile::copy(file.absoluteFilePath(), path + QLatin1Char('/') + file.fileName());
  return path;
}

}  // namespace

QString data_folder() {
  // Without a documents folder the data folder goes to the home folder,
  // never the file-system root.
  QString base = common::documents_folder();
  if (base.isEmpty()) base = QDir::cleanPath(QDir::homePath());
  return ensured(base + "/" + kDataFolderName);
}

QString recorded_samples_folder() { return ensured(data_folder() + "/Records/Samples"); }

QString application_path() { return common::application_path(); }

namespace common {

QString documents_folder() { return existingStandardFolder(QStandardPaths::DocumentsLocation); }

QString music_folder() { return existingStandardFolder(QStandardPaths::MusicLocation); }

QString application_path() {
  // The executable lives in bin/; its factory files in share/orvato beside it.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/orvato");
}

// The folders the program writes live under the data folder: the install
// folder is read-only.
QString samples_folder() { return seeded(data_folder() + "/Samples"); }
QString records_folder() { return ensured(data_folder() + "/Records"); }
QString sequencer_samples_folder() { return seeded(data_folder() + "/Sequencer Samples"); }

// The user's LV2 effect bundles, offered in every deck's effect banks.
QString plugin_effects_folder() { return ensured(data_folder() + "/LV2 Plugins"); }
QString plugins_folder() { return application_path() + "/plugins"; }

QString cache_folder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return cache.isEmpty() ? QString() : ensured(cache + QStringLiteral("/orvato"));
}

const QStringList& supported_audio_extensions() {
  static const QStringList extensions{"mp3", "ogg",  "aac", "wav", "aiff",
                                      "aif", "aifc", "m4a", "wma"};
  return extensions;
}

QList<QFileInfo> list_audio_files(const QString& folder) {
  QList<QFileInfo> files;
  const QDir dir(folder);
  const QStringList names =
      dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString& name : names) {
    const QFileInfo info(folder + "/" + name);
    if (supported_audio_extensions().contains(info.suffix().toLower())) files.append(info);
  }
  return files;
}

}  // namespace common
}  // namespace dj
