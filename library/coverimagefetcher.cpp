/*
 * Runs each cover lookup as up to two transfers in a background thread: the XML answer for an
 * album and artist, then the picture it names, which is decoded and written as a JPEG under the
 * cover key. lookup posts to the Worker, whose pump starts the next queued pair once no transfer
 * or wait is pending, and get hands an accepted body to onXml or onImage. Success and fail both
 * signal the owner and then call pump, which keeps the queue moving. Once the thread runs, the
 * worker's state is used only there and needs no lock.
 */
#include "library/coverimagefetcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "app/xmllimits.h"
#include "library/cappedimage.h"
#include "library/coverimagemanager.h"
#include "library/coverproviderthread.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/threadpriority.h"

namespace dj {

namespace {

bool isLoopback(const QUrl& url) {
  const QString host = url.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// https everywhere; plain http only for an endpoint on this machine (tests).
bool permittedScheme(const QUrl& url, const QUrl& endpoint) {
  if (url.scheme() == QLatin1String("https")) return true;
  return url.scheme() == QLatin1String("http") && isLoopback(endpoint) && isLoopback(url);
}

}  // namespace

bool CoverImageFetcher::Config::usable() const {
  return enabled && endpoint.isValid() && !endpoint.host().isEmpty() && !key.isEmpty() &&
         permittedScheme(endpoint, endpoint) && !coverFolder.isEmpty();
}

CoverImageFetcher::Config CoverImageFetcher::configFromSettings() {
  settings_manager* settings = settings_manager::instance();
  Config config;
  config.enabled = settings->value(Settings_Db, "cover-web-lookup") == QLatin1String("1");
  config.endpoint = QUrl(settings->value(Settings_Db, "cover-web-endpoint"), QUrl::StrictMode);
  config.key = settings->value(Settings_Db, "cover-web-key");
  // Lower case because onXml compares these entries with a lower-cased host.
  for (const QString& host :
       settings->value(Settings_Db, "cover-web-image-hosts").split(',', Qt::SkipEmptyParts))
    config.imageHosts << host.trimmed().toLower();
  config.coverFolder = dbase::CoverProviderThread::coverFolder();
  return config;
}

QUrl CoverImageFetcher::requestUrl(const Config& config, const QString& album,
                                   const QString& artist) {
  // Percent-encoding keeps a "&" inside a tag from starting a new parameter: the artist "A&B" goes
  // out as "A%26B".
  QByteArray query = "method=album.getinfo&api_key=" + QUrl::toPercentEncoding(config.key);
  if (!artist.isEmpty()) query += "&artist=" + QUrl::toPercentEncoding(artist);
  if (!album.isEmpty()) query += "&album=" + QUrl::toPercentEncoding(album);
  QUrl url = config.endpoint;
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

QString CoverImageFetcher::imageAddress(const QByteArray& xml) {
  if (!withinXmlLimits(xml)) return {};
  QXmlStreamReader reader(xml);
  QString address;
  // Down to the first "album" element.
  while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == QLatin1String("album")))
    reader.readNext();
  if (reader.atEnd()) return {};
  // Its direct children, in order; the last "extralarge" image wins.
  while (reader.readNextStartElement()) {
    if (reader.name() == QLatin1String("image")) {
      // Read before the text, since readElementText moves the reader on to the end tag, which has
      // no attributes.
      const bool extraLarge = reader.attributes().value("size") == QLatin1String("extralarge");
      const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
      if (extraLarge && !text.isEmpty()) address = text.trimmed();
    } else {
      // Passing over the whole subtree keeps the loop on the album's own children; an image nested
      // deeper is not considered.
      reader.skipCurrentElement();
    }
  }
  // The rest of the document must be well-formed too.
  while (!reader.atEnd()) reader.readNext();
  return reader.hasError() ? QString() : address;
}

// Lives in the fetcher's thread: the network access, the queue, the timers.
class CoverImageFetcher::Worker : public QObject {
 public:
  Worker(CoverImageFetcher* owner, const Config& config) : m_owner(owner), m_config(config) {}

  void enqueue(const QString& album, const QString& artist) {
    const QString id = album.toLower() + QChar(0x1F) + artist.toLower();
    if (album.isEmpty() || m_asked.contains(id)) return;
    // Marked before the transfer starts, so a lookup that fails is not tried again either.
    m_asked.insert(id);
    m_queue.enqueue({album, artist});
    pump();
  }

 private:
  struct Lookup {
    QString album, artist;
  };

  void pump() {
    if (m_reply || m_queue.isEmpty() || m_waiting) return;
    // The spacing counts from the start of the latest transfer, picture transfers included: 300 ms
    // after it, the timer is set for the remaining 700 ms.
    if (m_sinceLast.isValid() && m_sinceLast.elapsed() < kRequestSpacingMs) {
      m_waiting = true;
      QTimer::singleShot(int(kRequestSpacingMs - m_sinceLast.elapsed()), this, [this] {
        m_waiting = false;
        pump();
      });
      return;
    }
    m_current = m_queue.dequeue();
    get(requestUrl(m_config, m_current.album, m_current.artist), kMaxReplyBytes,
        [this](const QByteArray& xml) { onXml(xml); });
  }

  template <class Done>
  void get(const QUrl& url, qint64 cap, Done done) {
    if (!m_network) m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // A redirect then arrives as a plain 3xx reply and fails the test for status 200, so a
    // transfer cannot lead away from the host that onXml checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    m_sinceLast.start();
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    m_tooLarge = false;
    // Nothing reads the body before the transfer ends, so bytesAvailable() is the total received
    // so far. A reply without a length header gives 0 as announced and is stopped by that count
    // instead.
    const auto guard = [this, reply, cap] {
      const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      if (announced > cap || reply->bytesAvailable() > cap) {
        // Set before abort(), which can run the finished handler at once; that handler reads the
        // flag.
        m_tooLarge = true;
        reply->abort();
      }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, guard);
    connect(reply, &QIODevice::readyRead, this, guard);
    connect(reply, &QNetworkReply::finished, this, [this, reply, cap, done] {
      reply->deleteLater();
      // Cleared before done or fail runs, because both can start the next transfer and pump does
      // nothing while a reply is set.
      m_reply = nullptr;
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const bool ok = reply->error() == QNetworkReply::NoError && status == 200 && !m_tooLarge;
      // Asking for one byte more than the cap makes an overlong body show: with the XML cap of
      // 524288 bytes, a result of 524289 is refused.
      const QByteArray body = ok ? reply->read(cap + 1) : QByteArray();
      if (!ok || body.size() > cap) {
        fail();
        return;
      }
      done(body);
    });
  }

  void onXml(const QByteArray& xml) {
    const QUrl image(imageAddress(xml), QUrl::StrictMode);
    const QString host = image.host().toLower();
    const bool knownHost = !host.isEmpty() && (host == m_config.endpoint.host().toLower() ||
                                               m_config.imageHosts.contains(host));
    // An empty address, which imageAddress returns for bad XML or no image, has no host and so
    // ends here as well.
    if (!image.isValid() || !knownHost || !permittedScheme(image, m_config.endpoint)) {
      fail();
      return;
    }
    get(image, kMaxImageBytes, [this](const QByteArray& bytes) { onImage(bytes); });
  }

  void onImage(const QByteArray& bytes) {
    const QImage picture = dbase::CappedImage::decode(bytes);
    if (picture.isNull() || !QDir().mkpath(m_config.coverFolder)) {
      fail();
      return;
    }
    const QString file = m_config.coverFolder + "/" +
                         CoverImageManager::coverFileKey(m_current.album, m_current.artist) +
                         ".jpg";
    // QSaveFile writes a temporary file and renames it on commit, so a reader never finds half a
    // picture under the final name, and a failed write leaves an earlier file as it was.
    QSaveFile out(file);
    QImageWriter writer(&out, "jpg");
    if (!out.open(QIODevice::WriteOnly) || !writer.write(picture) || !out.commit()) {
      fail();
      return;
    }
    // Signalled before pump(), which may replace m_current with the next lookup.
    emit m_owner->coverSaved(m_current.album, m_current.artist, file);
    pump();
  }

  void fail() {
    emit m_owner->lookupFailed(m_current.album, m_current.artist);
    pump();
  }

  CoverImageFetcher* m_owner;
  const Config m_config;
  QNetworkAccessManager* m_network = nullptr;
  QPointer<QNetworkReply> m_reply;
  bool m_tooLarge = false;
  bool m_waiting = false;
  QElapsedTimer m_sinceLast;
  QQueue<Lookup> m_queue;
  QSet<QString> m_asked;
  Lookup m_current;
};

CoverImageFetcher::CoverImageFetcher(const Config& config, QObject* parent)
    : QObject(parent), m_config(config) {
  if (!m_config.usable()) return;
  m_thread = new QThread;
  m_thread->setObjectName("CoverImageFetcher");
  m_worker = new Worker(this, m_config);
  // An object with a parent cannot change threads, so the worker has none; the thread's finished
  // signal deletes it instead.
  m_worker->moveToThread(m_thread);
  // The new thread emits started, and the direct connection runs the lambda there. The QThread
  // object belongs to the creating thread, so an automatic connection would run it in the wrong
  // one.
  connect(
      m_thread, &QThread::started, m_thread, [] { platform::add_signal_stack(); },
      Qt::DirectConnection);
  connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
  platform::startInBackground(m_thread, QThread::LowestPriority);
}

CoverImageFetcher::~CoverImageFetcher() {
  if (!m_thread) return;
  // Lookups still queued are dropped. Waiting for the thread before this object goes keeps m_owner
  // valid for the worker's last signals.
  m_thread->quit();
  m_thread->wait();
  delete m_thread;
}

void CoverImageFetcher::lookup(const QString& album, const QString& artist) {
  if (!m_worker) return;
  Worker* worker = m_worker;
  QMetaObject::invokeMethod(
      worker, [worker, album, artist] { worker->enqueue(album, artist); }, Qt::QueuedConnection);
}

}  // namespace dj
