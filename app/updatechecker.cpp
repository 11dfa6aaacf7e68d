#include "app/updatechecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/folders.h"
#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "platform/system/privatefolder.h"

namespace dj::common {

namespace {

const char kVersionFileName[] = "orvato.txt";
// A version file is a line of text; anything longer is not one.
constexpr qint64 kVersionFileLimit = 64 * 1024;

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Encrypted and verified transfers only; the plain ones may reach this
// machine (tests, a local mirror), where nobody can tamper with them.
// Credentials never travel in the clear.
bool isUsableUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("ftps");
  const bool plain = scheme == QLatin1String("http") || scheme == QLatin1String("ftp");
  if (secure) return true;
  if (!plain || !isLoopbackHost(url.host())) return false;
  return url.userName().isEmpty() && url.password().isEmpty();
}

QUrl versionFileUrl() {
  const QString setting =
      settings_manager::instance()->value(Settings_General, QStringLiteral("update-url")).trimmed();
  if (setting.isEmpty()) return QUrl();
  QUrl folder(setting, QUrl::StrictMode);
  if (!folder.path().endsWith(QLatin1Char('/'))) folder.setPath(folder.path() + QLatin1Char('/'));
  return folder.resolved(QUrl(QString::fromLatin1(kVersionFileName)));
}

}  // namespace

updateChecker::updateChecker(QWidget* parent)
    : QWidget(parent), m_version(QStringLiteral(ORVATO_VERSION)) {
  // Packages of earlier runs were handed to the desktop then; they go now.
  const QFileInfo downloads(downloadsFolder());
  if (downloads.isDir() && !downloads.isSymLink()) QDir(downloads.filePath()).removeRecursively();
}

updateChecker::~updateChecker() {
  stopTransfer();
  if (m_state == Downloading) dropPackage();
}

QString updateChecker::downloadsFolder() {
  // None without a cache folder: nothing is downloaded then.
  const QString cache = cache_folder();
  return cache.isEmpty() ? QString() : cache + QStringLiteral("/updates");
}

bool updateChecker::has_update_server() const { return !versionFileUrl().isEmpty(); }

void updateChecker::get_new_version() {
  m_state = Idle;
  m_progressCount = 0;
  const QUrl url = versionFileUrl();
  if (url.isEmpty()) {
    emit check_finished(false);
    return;
  }
  if (!isUsableUrl(url)) {
    qWarning("update check: the update location is not an https or ftps address");
    m_state = Failed;
    emit check_finished(false);
    return;
  }
  m_versionFileUrl = url;
  m_state = VersionRequested;
  UpdateTransfer::Options options;
  options.stallSeconds = m_stallSeconds;
  options.caFile = m_caFile;
  options.memoryLimit = kVersionFileLimit;
  startTransfer(std::make_unique<UpdateTransfer>(url, options));
}

bool updateChecker::download_setup() {
  stopTransfer();
  if (m_state == Downloading) dropPackage();
  m_progressCount = 0;
  m_state = VersionHandled;
  if (m_setupRemotePath.isEmpty()) return false;

  // The path comes from the server: it may name neither a parent folder nor
  // another scheme, and the file keeps only the last part of its name.
  const QUrl relative(m_setupRemotePath, QUrl::TolerantMode);
  if (!relative.isValid()) return false;
  if (relative.path(QUrl::FullyDecoded).split(QLatin1Char('/')).contains(QLatin1String("..")))
    return false;
  const QUrl url = m_versionFileUrl.resolved(relative);
  if (!isUsableUrl(url)) return false;
  const QString name = url.fileName(QUrl::FullyDecoded);
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
      name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
    return false;

  const QString downloads = downloadsFolder();
  if (downloads.isEmpty() || !platform::ensure_private_folder(cache_folder()) ||
      !platform::ensure_private_folder(downloads))
    return false;
  QTemporaryDir folder(downloads + QStringLiteral("/download-XXXXXX"));
  if (!folder.isValid()) return false;
  folder.setAutoRemove(false);
  m_setupFolder = folder.path();
  m_setupFilePath = m_setupFolder + QLatin1Char('/') + name;
  auto file = std::make_unique<QFile>(m_setupFilePath);
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    dropPackage();
    return false;
  }
  UpdateTransfer::Options options;
  options.stallSeconds = m_stallSeconds;
  options.caFile = m_caFile;
  m_state = Downloading;
  startTransfer(std::make_unique<UpdateTransfer>(url, options, std::move(file)));
  return true;
}

void updateChecker::startTransfer(std::unique_ptr<UpdateTransfer> transfer) {
  stopTransfer();
  const quint64 serial = ++m_transferSerial;
  // Signals the transfer queued before it was stopped still arrive; the
  // serial tells them apart from the current transfer's.
  connect(transfer.get(), &UpdateTransfer::ended, this,
          [this, serial](UpdateTransfer::Outcome outcome, const QString&) {
            transferEnded(serial, outcome);
          });
  // Only the package's progress is shown; the version file is one line.
  connect(transfer.get(), &UpdateTransfer::chunkReceived, this,
          [this, serial](qint64 done, qint64 total) {
            if (serial == m_transferSerial && m_state == Downloading)
              data_transfer_progress(done, total);
          });
  m_transfer = std::move(transfer);
  m_transfer->start();
}

void updateChecker::stopTransfer() {
  ++m_transferSerial;
  // Aborting wakes the transfer at once, so the wait is short.
  m_transfer.reset();
}

void updateChecker::transferEnded(quint64 serial, UpdateTransfer::Outcome outcome) {
  if (serial != m_transferSerial || !m_transfer) return;
  m_transfer->wait();
  const QByteArray data = m_transfer->data();
  const QByteArray sha256Hex = m_transfer->sha256Hex();
  stopTransfer();

  if (outcome == UpdateTransfer::Outcome::TimedOut) {
    connection_timeout();
    return;
  }
  if (m_state == VersionRequested) {
    if (outcome == UpdateTransfer::Outcome::Complete) {
      versionFileArrived(data);
      return;
    }
    if (outcome == UpdateTransfer::Outcome::TooLarge) m_state = Failed;
    emit check_finished(false);
    return;
  }
  if (m_state != Downloading) return;
  if (outcome == UpdateTransfer::Outcome::Complete) {
    packageArrived(sha256Hex);
    return;
  }
  // Refused, not found, cut short or longer than announced: whatever
  // arrived goes, and the user hears of it at once rather than after the
  // time-out.
  connection_timeout();
}

void updateChecker::versionFileArrived(const QByteArray& text) {
  version_file file;
  if (!parseVersionFile(text, &file)) {
    m_state = Failed;
    emit check_finished(false);
    return;
  }
  const QString theirs = file.version;
  bool ok = false;
  const bool newer = isNewerVersion(m_version, theirs, &ok);
  if (!ok) {
    m_state = Failed;
    emit send_error(QString());
    emit check_finished(false);
    return;
  }
  m_state = VersionHandled;
  if (!newer) {
    emit check_finished(true);
    return;
  }
  m_version = theirs;
  m_setupSha256 = file.sha256;
  m_setupRemotePath = file.packagePath;
  emit new_version_found(m_version);
  emit check_finished(true);
}

void updateChecker::packageArrived(const QByteArray& sha256Hex) {
  if (m_setupSha256.isEmpty() || sha256Hex != m_setupSha256) {
    dropPackage();
    m_state = Failed;
    emit send_error(tr("The update could not be verified."));
    return;
  }
  m_state = Downloaded;
  emit setup_downloaded(m_setupFilePath);
}

void updateChecker::data_transfer_progress(qint64 done, qint64 total) {
  if (total < 0) {
    emit send_error(QString());
    return;
  }
  if (m_progressCount == 20 || done == total || done == total / 2) {
    emit transfer_progress(done, total);
    m_progressCount = 0;
  } else {
    ++m_progressCount;
  }
}

void updateChecker::connection_timeout() {
  if (m_state == VersionRequested) {
    stopTransfer();
    emit check_finished(false);
    return;
  }
  stopTransfer();
  dropPackage();
  m_state = TimedOut;
  emit send_error(tr("Connection to host timeout!"));
}

void updateChecker::cancel_commands() {
  stopTransfer();
  if (m_state == Downloading) {
    dropPackage();
    m_state = VersionHandled;
  }
}

void updateChecker::dropPackage() {
  if (!m_setupFolder.isEmpty()) QDir(m_setupFolder).removeRecursively();
  m_setupFolder.clear();
  m_setupFilePath.clear();
}

}  // namespace dj::common
