#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QTimer;

namespace dj {

// Looks up album covers on a music-metadata web service and stores them in
// the cover folder under the cover key, where the cover lookup finds them.
//
// Off unless the "db" settings turn it on ("cover-web-lookup" "1") and name
// both an endpoint ("cover-web-endpoint", https) and a key
// ("cover-web-key"); nothing is built in. The fetcher runs in a thread of
// its own with its own network access: `lookup` only queues, nobody waits.
// One request at a time, at most one a second, each album and artist once
// a run; every transfer gives up after 2000 ms, follows no redirect and reads
// at most kMaxReplyBytes of XML and kMaxImageBytes of picture. The picture's
// address must be on the endpoint's host or on one of the hosts listed in
// "cover-web-image-hosts" (comma-separated), and use https (plain http only
// when the endpoint is a loopback address). Only a picture that decodes is
// saved.
class CoverImageFetcher : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxReplyBytes = 512 * 1024;
  static constexpr qint64 kMaxImageBytes = 8 * 1024 * 1024;
  static constexpr int kTransferTimeoutMs = 2000;
  static constexpr int kRequestSpacingMs = 1000;

  struct Config {
    bool enabled = false;
    QUrl endpoint;
    QString key;
    QStringList imageHosts;
    QString coverFolder;
    bool usable() const;  // on, with a permitted endpoint and a key
  };
  // The settings of the "db" section, the cover folder of the data folder.
  static Config configFromSettings();

  // Starts the fetcher's thread; a fetcher whose configuration is not usable
  // starts nothing and ignores every lookup.
  explicit CoverImageFetcher(const Config& config, QObject* parent = nullptr);
  ~CoverImageFetcher() override;

  bool isActive() const { return m_thread != nullptr; }

  // Queues a lookup; any thread. Albums or artists asked before in this run
  // are not asked again.
  void lookup(const QString& album, const QString& artist);

  // The request address for an album and artist.
  static QUrl requestUrl(const Config& config, const QString& album, const QString& artist);
  // The address of the last "extralarge" image of the first "album" element;
  // empty when the text is no well-formed XML or names none.
  static QString imageAddress(const QByteArray& xml);

 signals:
  // A picture was saved as `file` (in the fetcher's thread).
  void coverSaved(const QString& album, const QString& artist, const QString& file);
  // A lookup ended without a picture.
  void lookupFailed(const QString& album, const QString& artist);

 private:
  class Worker;
  Config m_config;
  QThread* m_thread = nullptr;
  Worker* m_worker = nullptr;
};

}  // namespace dj
