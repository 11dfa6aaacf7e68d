/*
 * Asks the file manager over D-Bus to show a file and opens its folder instead, at once without a
 * session bus or later when the reply is an error.
 */
#include "platform/system/filemanager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace dj {

namespace {

// When this runs out the pending call finishes with an error, so silence also leads to the folder.
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

void showInFileManager(const QString& path) {
  const QFileInfo file(path);
  const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
  // The folder is captured by value because the reply handler runs after this function's locals
  // are gone.
  const auto openFolder = [folder] { QDesktopServices::openUrl(folder); };

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolder();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // The URI is percent-encoded: blanks, commas and non-ASCII names arrive
  // as one item.
  const QString uri = QString::fromLatin1(QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded());
  call << QStringList{uri} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [openFolder](QDBusPendingCallWatcher* answered) {
                     if (answered->isError()) openFolder();
                     // The watcher has no parent and must free itself, but not while its signal is
                     // still being delivered.
                     answered->deleteLater();
                   });
}

}  // namespace dj
