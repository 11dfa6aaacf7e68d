#include "app/updatetransfer.h"
#include "platform/system/fatalsignals.h"

#include <curl/curl.h>

#include <QCryptographicHash>
#include <mutex>

namespace dj::common {

namespace {

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The handles are made and freed on the owner's thread and used only by the
// transfer's thread in between; the multi handle lets abort() wake a
// transfer that waits for data.
struct UpdateTransfer::Curl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};
};

UpdateTransfer::UpdateTransfer(const QUrl& url, const Options& options, QObject* parent)
    : QThread(parent),
      m_url(url),
      m_options(options),
      m_curl(std::make_unique<Curl>()),
      m_hash(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256)) {
  initialiseCurlOnce();
  m_curl->multi = curl_multi_init();
  m_curl->easy = curl_easy_init();
}

UpdateTransfer::UpdateTransfer(const QUrl& url, const Options& options,
                               std::unique_ptr<QFile> file, QObject* parent)
    : UpdateTransfer(url, options, parent) {
  m_file = std::move(file);
}

UpdateTransfer::~UpdateTransfer() {
  abort();
  wait();
  if (m_curl->easy) curl_easy_cleanup(m_curl->easy);
  if (m_curl->multi) curl_multi_cleanup(m_curl->multi);
}

void UpdateTransfer::abort() {
  m_abort.store(true);
  if (m_curl->multi) curl_multi_wakeup(m_curl->multi);
}

size_t UpdateTransfer::writeData(char* data, size_t size, size_t count, void* self) {
  return static_cast<UpdateTransfer*>(self)->receive(data, size * count);
}

size_t UpdateTransfer::receive(const char* data, size_t bytes) {
  // Returning less than was given makes libcurl end the transfer.
  if (m_abort.load()) return 0;
  curl_off_t announced = -1;
  curl_easy_getinfo(m_curl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const qint64 total = announced > 0 ? qint64(announced) : 0;
  const qint64 done = m_received + qint64(bytes);
  if ((!m_file && done > m_options.memoryLimit) || (total > 0 && done > total)) {
    m_tooLarge = true;
    return 0;
  }
  if (m_file) {
    if (m_file->write(data, qint64(bytes)) != qint64(bytes)) return 0;
  } else {
    m_data.append(data, qsizetype(bytes));
  }
  m_hash->addData(QByteArrayView(data, qsizetype(bytes)));
  m_received = done;
  emit chunkReceived(done, total);
  return bytes;
}

void UpdateTransfer::run() {
  platform::add_signal_stack();
  CURL* easy = m_curl->easy;
  CURLM* multi = m_curl->multi;
  if (!easy || !multi) {
    emit ended(Outcome::Failed, QStringLiteral("no transfer handle"));
    return;
  }
  const QByteArray url = m_url.toEncoded();
  const QByteArray scheme = m_url.scheme().toLower().toLatin1();
  const QByteArray caFile = m_options.caFile.toLocal8Bit();
  curl_easy_setopt(easy, CURLOPT_URL, url.constData());
  // Only the scheme the checker approved; redirects only to https.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme.constData());
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (scheme == "ftps") curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  if (!caFile.isEmpty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
  // A proxy from the environment never sees loopback traffic.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  const long stall = std::max(1, m_options.stallSeconds);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stall);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &UpdateTransfer::writeData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_curl->error);
  curl_multi_add_handle(multi, easy);

  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!m_abort.load()) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi, easy);

  if (m_file) m_file->close();
  m_sha256Hex = m_hash->result().toHex();
  Outcome outcome = Outcome::Failed;
  if (m_abort.load()) {
    outcome = Outcome::Cancelled;
  } else if (m_tooLarge) {
    outcome = Outcome::TooLarge;
  } else if (finished && result == CURLE_OK) {
    outcome = Outcome::Complete;
  } else if (result == CURLE_OPERATION_TIMEDOUT) {
    outcome = Outcome::TimedOut;
  }
  const QString message = QString::fromUtf8(m_curl->error[0] ? m_curl->error
                                                             : curl_easy_strerror(result));
  emit ended(outcome, message);
}

}  // namespace dj::common
