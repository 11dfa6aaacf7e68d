#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "app/updatetransfer.h"
#include "app/versionfile.h"

namespace dj::common {

// Asks the update server whether a newer version of the program exists and
// fetches its package on request. Never shown.
//
// The server is the general setting "update-url": the folder holding the
// version file "orvato.txt" ("<anything> <version> <package path>
// [sha256:<hex>]"). Empty means no server, and nothing touches the network.
// Only https and ftps are used, except that plain http and ftp may reach a
// loopback address. The package lands in a fresh private folder under the
// user's cache folder and is passed on only when its SHA-256 matches the
// one the version file publishes; nothing here ever runs it.
//
// All transfers run on worker threads; their results come back here queued,
// so every slot and signal belongs to the thread that owns the checker.
class updateChecker : public QWidget {
  Q_OBJECT
 public:
  // 0 idle, 1 version file requested, 2 version file handled (or package
  // being requested), 3 package download running, 4 package downloaded,
  // 5 timed out, -1 failed.
  enum State {
    Failed = -1,
    Idle = 0,
    VersionRequested,
    VersionHandled,
    Downloading,
    Downloaded,
    TimedOut
  };

  explicit updateChecker(QWidget* parent = nullptr);
  ~updateChecker() override;

  // Starts the package download; false when it cannot start (no newer
  // version known, no usable server, or a package path that is not safe).
  Q_INVOKABLE bool download_setup();

  int state() const { return m_state; }
  QString version() const { return m_version; }

  // How long a transfer may go without receiving a byte (60 s by default).
  void setStallTimeout(int seconds) { m_stallSeconds = seconds; }
  // A PEM file of certificate authorities trusted in place of the system's.
  void setTrustedAuthorities(const QString& pemFile) { m_caFile = pemFile; }

  // The folder under which each package download gets a private folder.
  static QString downloadsFolder();
  // Whether an update location is set ("update-url"); without one a check
  // asks nobody.
  Q_INVOKABLE bool has_update_server() const;

 signals:
  void new_version_found(QString version);
  void setup_downloaded(QString path);
  void transfer_progress(qint64 done, qint64 total);
  void send_error(QString message);
  // A version check ended: ok when the server answered with a version file
  // (new_version_found comes first when it names a newer version); false
  // when there is no usable server or the check failed.
  void check_finished(bool ok);

 public slots:
  // Starts the version check.
  void get_new_version();
  // Passes on every 21st progress notification, the one at half the size
  // and the last; a negative size is an error without text.
  void data_transfer_progress(qint64 done, qint64 total);
  // No data arrived in time.
  void connection_timeout();
  // Stops whatever transfer runs; nothing it did is reported afterwards and
  // a partial package is deleted.
  void cancel_commands();

 private:
  void startTransfer(std::unique_ptr<UpdateTransfer> transfer);
  void stopTransfer();
  void transferEnded(quint64 serial, UpdateTransfer::Outcome outcome);
  void versionFileArrived(const QByteArray& text);
  void packageArrived(const QByteArray& sha256Hex);
  void dropPackage();

  QString m_version;
  QUrl m_versionFileUrl;      // where the newest version file was read
  QString m_setupRemotePath;  // the package's path, relative to that file
  QByteArray m_setupSha256;   // lower-case hex, empty when none was published
  QString m_setupFilePath;
  QString m_setupFolder;
  int m_state = Idle;
  int m_progressCount = 0;
  int m_stallSeconds = 60;
  QString m_caFile;
  std::unique_ptr<UpdateTransfer> m_transfer;
  quint64 m_transferSerial = 0;
};

}  // namespace dj::common
