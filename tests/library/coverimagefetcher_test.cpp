// The web cover lookup against a local HTTP server that logs its requests.

#include "library/coverimagefetcher.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <functional>

#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "library/cappedimage.h"
#include "library/coverimagemanager.h"
#include "tests/support/testenv.h"

namespace dj {
namespace {

// Runs the cover fetcher against a small HTTP server living in the same event loop, so requests
// and replies travel over a local socket while the test waits for a signal. A lookup asks the
// endpoint for album XML, takes an image address from it, fetches that picture and saves it,
// ending in coverSaved or lookupFailed. The server logs a request's target and then lets the
// test's answer function choose the reply, so answer has to be set before a lookup. The choice of
// the image address is also tested alone, without a network.
QByteArray jpegBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // QImage::save needs a device that is already open for writing.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

// Answers each request by its path: a complete response, nothing at all, or
// an endless body.
class FakeService : public QObject {
 public:
  // Tests fill this by position, as in {{}, false, true} for an endless body, so the order of the
  // fields matters.
  struct Answer {
    QByteArray response;  // status line, headers and body
    bool silent = false;
    bool endless = false;
  };
  // Must be set before a request arrives, because calling an empty std::function throws.
  std::function<Answer(const QString& pathAndQuery)> answer;
  QStringList requests;

  FakeService() {
    // No port is given, so the system picks a free one and base() reads it back.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      // One signal can stand for several waiting connections, so the loop runs until none is left.
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        // Deletion is deferred to the event loop, as the socket is still in the middle of its own
        // signal here.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString base() const { return QString("http://127.0.0.1:%1").arg(m_server.serverPort()); }

  static Answer ok(const QByteArray& type, const QByteArray& body) {
    return {"HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
  }

 private:
  void serve(QTcpSocket* socket) {
    const QByteArray request = socket->readAll();
    // The request line has the form "GET /2.0/?method=... HTTP/1.1", so the second part is the
    // path with its query.
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    if (line.size() < 2) return;
    const QString target = QString::fromLatin1(line[1]);
    // Logged before the answer is chosen, so requests that get no reply are counted too.
    requests << target;
    const Answer a = answer(target);
    // The connection stays open without a byte sent, which leaves it to the client to give up.
    if (a.silent) return;
    if (a.endless) {
      // The header promises 1 GiB, so the client cannot take the body as complete early on.
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
      const QByteArray chunk(256 * 1024, 'x');
      // Refills when less than one chunk of 256 KiB is waiting, so the server holds less than 512
      // KiB at a time however long the client reads.
      connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
        if (socket->bytesToWrite() < chunk.size()) socket->write(chunk);
      });
      socket->write(chunk);
      return;
    }
    socket->write(a.response);
    // Closes after the pending bytes are written, so the reply is not cut off.
    socket->disconnectFromHost();
  }
  QTcpServer m_server;
};

// The three addresses differ in their query, so the request log shows which size was picked. The
// empty extralarge element at the end must not replace the filled one before it.
QByteArray albumXml(const QString& imageUrl) {
  return "<?xml version=\"1.0\"?><lfm status=\"ok\"><album><name>Roads</name>"
         "<image size=\"small\">" +
         imageUrl.toUtf8() +
         "?small</image>"
         "<image size=\"extralarge\">" +
         imageUrl.toUtf8() +
         "</image>"
         "<image size=\"mega\">" +
         imageUrl.toUtf8() +
         "?mega</image>"
         "<image size=\"extralarge\"></image>"
         "</album></lfm>";
}

class CoverFetcherTest : public ::testing::Test {
 protected:
  CoverImageFetcher::Config config() const {
    CoverImageFetcher::Config c;
    c.enabled = true;
    c.endpoint = QUrl(service.base() + "/2.0/");
    c.key = "0123456789abcdef0123456789abcdef";
    c.coverFolder = test::homeDir() + "/Covers";
    return c;
  }
  QStringList savedFiles() const {
    // Hidden files are listed too, so a leftover with a leading dot would be noticed. A folder
    // that does not exist gives an empty list.
    return QDir(test::homeDir() + "/Covers").entryList(QDir::Files | QDir::Hidden);
  }
  FakeService service;
};

TEST_F(CoverFetcherTest, OffByDefaultAndWithoutEndpointOrKey) {
  // No request is expected, but with an answer in place a stray one would be logged instead of
  // throwing.
  service.answer = [](const QString&) { return FakeService::ok("text/xml", "<lfm/>"); };
  EXPECT_FALSE(CoverImageFetcher::configFromSettings().usable());
  CoverImageFetcher::Config noKey = config();
  noKey.key.clear();
  CoverImageFetcher::Config off = config();
  off.enabled = false;
  CoverImageFetcher::Config plainRemote = config();
  // Switched on and with a key, yet inactive: plain http is accepted for the local server in
  // config() but not for this remote host.
  plainRemote.endpoint = QUrl("http://example.org/2.0/");
  for (const auto& c : {CoverImageFetcher::configFromSettings(), noKey, off, plainRemote}) {
    CoverImageFetcher fetcher(c);
    EXPECT_FALSE(fetcher.isActive());
    // A lookup on an inactive fetcher may be called and must send nothing.
    fetcher.lookup("Roads", "The Lamps");
  }
  // Even the settings turned on without an endpoint and key stay off.
  settings_manager::instance()->setValue(Settings_Db, "cover-web-lookup", "1");
  EXPECT_FALSE(CoverImageFetcher::configFromSettings().usable());
  // Leaves time for a stray request to arrive before the log is checked.
  QTest::qWait(300);
  EXPECT_TRUE(service.requests.isEmpty());
}

TEST_F(CoverFetcherTest, AGoodReplySavesTheExtraLargePictureUnderTheCoverKey) {
  const QByteArray picture = jpegBytes(300, 200);
  service.answer = [&](const QString& target) {
    if (target.startsWith("/2.0/"))
      return FakeService::ok("text/xml", albumXml(service.base() + "/img/cover.jpg"));
    if (target == "/img/cover.jpg") return FakeService::ok("image/jpeg", picture);
    return FakeService::Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
  };
  CoverImageFetcher fetcher(config());
  // The spy is attached before the lookup, so the signal cannot be missed.
  QSignalSpy saved(&fetcher, &CoverImageFetcher::coverSaved);
  fetcher.lookup(QString::fromUtf8("Кино & Co/2"), "AC/DC");
  ASSERT_TRUE(saved.wait(5000));
  // Fatal on a mismatch, because both requests are indexed below.
  ASSERT_EQ(service.requests.size(), 2);
  const QUrlQuery query(QUrl(service.requests[0]).query());
  EXPECT_EQ(QUrl(service.requests[0]).path(), "/2.0/");
  EXPECT_TRUE(service.requests[0].contains("method=album.getinfo&api_key=0123456789abcdef"));
  EXPECT_TRUE(service.requests[0].contains("&artist=AC%2FDC"));
  // Checked on the raw text, since the encoding itself matters: each Cyrillic letter becomes two
  // UTF-8 bytes, and "&" becomes %26, so the album name cannot split the query.
  EXPECT_TRUE(service.requests[0].contains("&album=%D0%9A%D0%B8%D0%BD%D0%BE%20%26%20Co%2F2"));
  EXPECT_EQ(service.requests[1], "/img/cover.jpg");
  // The expected name is built from lower-case text although the lookup used capitals, because the
  // key ignores case.
  const QString file = test::homeDir() + "/Covers/" +
                       CoverImageManager::coverFileKey(QString::fromUtf8("кино & co/2"), "ac/dc") +
                       ".jpg";
  EXPECT_EQ(saved.first().at(2).toString(), file);
  // The picture is stored at its full 300 by 200, not scaled.
  EXPECT_EQ(dbase::CappedImage::load(file).size(), QSize(300, 200));
  // The same album and artist are not asked again in this run.
  fetcher.lookup(QString::fromUtf8("КИНО & CO/2"), "ac/dc");
  QTest::qWait(1300);
  EXPECT_EQ(service.requests.size(), 2);
}

TEST_F(CoverFetcherTest, HostileRepliesSaveNothingAndNeverBlockTheCaller) {
  const QByteArray picture = jpegBytes(40, 40);
  // The XML is well-formed and points at the server's own host, so its length is the unusual part:
  // 10000 elements of about 65 bytes, some 650 kB.
  QByteArray manyImages = "<lfm><album>";
  for (int i = 0; i < 10000; ++i)
    manyImages += "<image size=\"extralarge\">" + service.base().toUtf8() + "/img/a.jpg</image>";
  manyImages += "</album></lfm>";
  // Sent as image/jpeg without being a JPEG, so the declared type alone must not be enough to save
  // it.
  QByteArray noise(300000, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = char(i * 7919 % 251);
  using Answer = FakeService::Answer;
  // A null xml function stands for a good album reply and a null image function for a good
  // picture. Each row thus spoils one step, and a fetcher that carried on past a bad XML reply
  // would find a real picture to save.
  const struct {
    const char* name;
    std::function<Answer(const QString&)> xml;
    std::function<Answer()> image;
  } cases[] = {
      {"malformed xml",
       [](const QString&) { return FakeService::ok("text/xml", "<lfm><album><image size="); },
       nullptr},
      {"foreign image host",
       [](const QString&) {
         return FakeService::ok("text/xml", albumXml("http://127.0.0.2/x.jpg"));
       },
       nullptr},
      {"file address",
       [](const QString&) { return FakeService::ok("text/xml", albumXml("file:///etc/passwd")); },
       nullptr},
      {"a redirect to a file",
       [](const QString&) {
         return Answer{
             "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: "
             "0\r\n\r\n"};
       },
       nullptr},
      {"an endless reply",
       [](const QString&) {
         return Answer{{}, false, true};
       },
       nullptr},
      {"ten thousand images",
       [&](const QString&) { return FakeService::ok("text/xml", manyImages); }, nullptr},
      {"an endless picture", nullptr,
       [] {
         return Answer{{}, false, true};
       }},
      {"a picture of noise", nullptr, [&] { return FakeService::ok("image/jpeg", noise); }},
      {"a silent server",
       [](const QString&) {
         return Answer{{}, true};
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the last check of the loop speaks for this row alone.
    service.requests.clear();
    service.answer = [&](const QString& target) {
      if (target.startsWith("/2.0/"))
        return c.xml ? c.xml(target)
                     : FakeService::ok("text/xml", albumXml(service.base() + "/img/a.jpg"));
      return c.image ? c.image() : FakeService::ok("image/jpeg", picture);
    };
    // A new fetcher for each row, because the rows look up the same album and artist and a fetcher
    // does not ask for a pair again.
    CoverImageFetcher fetcher(config());
    QSignalSpy failed(&fetcher, &CoverImageFetcher::lookupFailed);
    // Counts a 50 ms timer while the lookup runs. At least half of the due ticks must arrive:
    // after 1000 ms 20 are due and 10 are enough, which allows for late timers but not for a
    // blocked loop.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    QElapsedTimer clock;
    clock.start();
    fetcher.lookup("Roads", "The Lamps");
    ASSERT_TRUE(failed.wait(5000));
    // Holds for the silent and the endless replies as well, so the fetcher has to end those by
    // itself.
    EXPECT_LT(clock.elapsed(), 3500);
    // The caller's event loop kept running all along.
    EXPECT_GE(ticks, int(clock.elapsed() / 50) / 2);
    EXPECT_TRUE(savedFiles().isEmpty()) << savedFiles().join(",").toStdString();
    // Shows that the failure came after a request was sent, not from a fetcher that was inactive.
    EXPECT_FALSE(service.requests.isEmpty());
  }
}

TEST(CoverFetcherXml, TheLastExtraLargeImageOfTheFirstAlbumIsTaken) {
  // In the first row u3 replaces u1, u2 has the wrong size and u4 belongs to a second album. An
  // image nested in a track is not the album's own. In the unclosed document u1 has been read by
  // the time the error shows, and the result is still empty.
  const struct {
    const char* xml;
    const char* address;
  } cases[] = {
      {"<a><album><image size=\"extralarge\">u1</image><image size=\"large\">u2</image>"
       "<image size=\"extralarge\">u3</image></album><album><image size=\"extralarge\">u4"
       "</image></album></a>",
       "u3"},
      {"<album><image size=\"large\">u2</image></album>", ""},
      {"<album><track><image size=\"extralarge\">deep</image></track></album>", ""},
      {"<album><image size=\"extralarge\">u1</image>", ""},  // not well-formed
      {"<other/>", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(CoverImageFetcher::imageAddress(c.xml), QString(c.address));
  }
}

}  // namespace
}  // namespace dj
