#include "app/updatetransfer.h"
#include "platform/system/fatalsignals.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <QCryptographicHash>
#include <algorithm>
#include <atomic>
#include <type_traits>

namespace dj::common {

// The library is loaded and the handles made on the transfer's thread when
// it runs, so the owner's thread (the GUI's) never waits for the loader; the
// handles are freed by the owner once the thread has ended. The multi handle
// is published last, so that abort() from another thread finds it with the
// table it needs, to wake a transfer that waits for data.
struct UpdateTransfer::Curl {
  // libcurl, and the TLS, Kerberos, LDAP and SSH libraries behind it, are
  // loaded with the first transfer rather than with the program: a start,
  // or any process that never checks for an update, maps none of them.
  struct Api {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_poll) multi_poll;
  };
  // The bound library, or null when it cannot be loaded; loaded and
  // initialised once, and kept until the process ends.
  static const Api* load();

  const Api* api = nullptr;
  std::atomic<CURLM*> multi{nullptr};
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};
};

const UpdateTransfer::Curl::Api* UpdateTransfer::Curl::load() {
  static const Api* const api = []() -> const Api* {
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static Api table;
    bool bound = true;
    auto bind = [&](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      bound = bound && function;
    };
    bind(table.global_init, "curl_global_init");
    bind(table.easy_init, "curl_easy_init");
    bind(table.easy_cleanup, "curl_easy_cleanup");
    bind(table.easy_strerror, "curl_easy_strerror");
    bind(table.easy_setopt, "curl_easy_setopt");
    bind(table.easy_getinfo, "curl_easy_getinfo");
    bind(table.multi_init, "curl_multi_init");
    bind(table.multi_cleanup, "curl_multi_cleanup");
    bind(table.multi_wakeup, "curl_multi_wakeup");
    bind(table.multi_add_handle, "curl_multi_add_handle");
    bind(table.multi_remove_handle, "curl_multi_remove_handle");
    bind(table.multi_perform, "curl_multi_perform");
    bind(table.multi_info_read, "curl_multi_info_read");
    bind(table.multi_poll, "curl_multi_poll");
    if (!bound) {
      ::dlclose(library);
      return nullptr;
    }
    table.global_init(CURL_GLOBAL_DEFAULT);
    return &table;
  }();
  return api;
}

UpdateTransfer::UpdateTransfer(const QUrl& url, const Options& options, QObject* parent)
    : QThread(parent),
      m_url(url),
      m_options(options),
      m_curl(std::make_unique<Curl>()),
      m_hash(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256)) {}

UpdateTransfer::UpdateTransfer(const QUrl& url, const Options& options, std::unique_ptr<QFile> file,
                               QObject* parent)
    : UpdateTransfer(url, options, parent) {
  m_file = std::move(file);
}

UpdateTransfer::~UpdateTransfer() {
  abort();
  wait();
  if (m_curl->easy) m_curl->api->easy_cleanup(m_curl->easy);
  if (CURLM* multi = m_curl->multi.load()) m_curl->api->multi_cleanup(multi);
}

void UpdateTransfer::abort() {
  m_abort.store(true);
  if (CURLM* multi = m_curl->multi.load()) m_curl->api->multi_wakeup(multi);
}

size_t UpdateTransfer::writeData(char* data, size_t size, size_t count, void* self) {
  return static_cast<UpdateTransfer*>(self)->receive(data, size * count);
}

size_t UpdateTransfer::receive(const char* data, size_t bytes) {
  // Returning less than was given makes libcurl end the transfer.
  if (m_abort.load()) return 0;
  curl_off_t announced = -1;
  m_curl->api->easy_getinfo(m_curl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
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
  m_curl->api = Curl::load();
  if (!m_curl->api) {
    emit ended(Outcome::Failed, QStringLiteral("libcurl.so.4 could not be loaded"));
    return;
  }
  CURL* easy = m_curl->easy = m_curl->api->easy_init();
  CURLM* multi = m_curl->api->multi_init();
  m_curl->multi.store(multi);
  if (!easy || !multi) {
    emit ended(Outcome::Failed, QStringLiteral("no transfer handle"));
    return;
  }
  const Curl::Api& curl = *m_curl->api;
  const QByteArray url = m_url.toEncoded();
  const QByteArray scheme = m_url.scheme().toLower().toLatin1();
  const QByteArray caFile = m_options.caFile.toLocal8Bit();
  curl.easy_setopt(easy, CURLOPT_URL, url.constData());
  // Only the scheme the checker approved; redirects only to https.
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme.constData());
  curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl.easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (scheme == "ftps") curl.easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  if (!caFile.isEmpty()) curl.easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
  // A proxy from the environment never sees loopback traffic.
  curl.easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  const long stall = std::max(1, m_options.stallSeconds);
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stall);
  curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall);
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &UpdateTransfer::writeData);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, m_curl->error);
  curl.multi_add_handle(multi, easy);

  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!m_abort.load()) {
    int running = 0;
    if (curl.multi_perform(multi, &running) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* message = curl.multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) break;
    curl.multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl.multi_remove_handle(multi, easy);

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
  const QString message =
      QString::fromUtf8(m_curl->error[0] ? m_curl->error : curl.easy_strerror(result));
  emit ended(outcome, message);
}

}  // namespace dj::common
