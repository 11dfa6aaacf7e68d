#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <memory>

namespace dj::common {

// One download of the update checker, run by libcurl on its own thread with
// one easy handle. The data goes into memory (up to a limit) or into a file
// the transfer is given. Everything it reports is a signal emitted on its
// thread, so it reaches the checker's thread queued. Only TLS-verified
// redirects to https are followed.
class UpdateTransfer : public QThread {
  Q_OBJECT
 public:
  enum class Outcome {
    Complete,   // every byte arrived
    TimedOut,   // no data for the stall time, or no connection in time
    TooLarge,   // more than the memory limit, or more than announced
    Failed,     // refused, not found, cut short, or any other error
    Cancelled,  // abort() was called
  };
  Q_ENUM(Outcome)

  struct Options {
    int stallSeconds = 60;   // no byte for this long ends the transfer
    QString caFile;          // PEM file of trusted authorities; empty: the system's
    qint64 memoryLimit = 0;  // for memory transfers: most bytes kept
  };

  // A transfer into memory, ended when it grows past options.memoryLimit.
  UpdateTransfer(const QUrl& url, const Options& options, QObject* parent = nullptr);
  // A transfer into an open file, which the transfer owns from now on and
  // closes before it reports the end.
  UpdateTransfer(const QUrl& url, const Options& options, std::unique_ptr<QFile> file,
                 QObject* parent = nullptr);
  // Aborts and waits for the thread.
  ~UpdateTransfer() override;

  // Ends the transfer at once, from any thread; no outcome other than
  // Cancelled follows.
  void abort();

  // Valid once the thread has ended.
  QByteArray data() const { return m_data; }
  QByteArray sha256Hex() const { return m_sha256Hex; }

 signals:
  // Per received chunk: bytes so far and the announced size (0 unknown).
  void chunkReceived(qint64 done, qint64 total);
  // The last signal of a transfer; message is libcurl's text on failure.
  void ended(dj::common::UpdateTransfer::Outcome outcome, QString message);

 protected:
  void run() override;

 private:
  struct Curl;
  static size_t writeData(char* data, size_t size, size_t count, void* self);
  size_t receive(const char* data, size_t bytes);

  QUrl m_url;
  Options m_options;
  std::unique_ptr<QFile> m_file;
  std::unique_ptr<Curl> m_curl;
  std::atomic<bool> m_abort{false};
  bool m_tooLarge = false;
  qint64 m_received = 0;
  QByteArray m_data;
  QByteArray m_sha256Hex;
  std::unique_ptr<QCryptographicHash> m_hash;
};

}  // namespace dj::common
