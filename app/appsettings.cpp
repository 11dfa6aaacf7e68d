#include "app/appsettings.h"

#include <mutex>

#include "app/consoleid.h"

namespace dj {

namespace {

std::mutex g_writerLock;

// Built during static initialisation, on the main thread, before any other
// thread can ask for it.
[[maybe_unused]] app_settings& g_hub = app_settings::instance();

}  // namespace

app_settings::app_settings() : m_published(std::make_shared<const published_settings>()) {
  register_core_metatypes();
}

app_settings& app_settings::instance() {
  static app_settings hub;
  return hub;
}

// The free atomic functions on shared_ptr, not std::atomic<std::shared_ptr>:
// libstdc++ 12's version of the latter is reported by ThreadSanitizer even
// when used correctly.
app_settings::Snapshot app_settings::published() {
  return std::atomic_load(&instance().m_published);
}

void app_settings::update(const std::function<void(published_settings&)>& edit) {
  std::lock_guard lock(g_writerLock);
  auto next = std::make_shared<published_settings>(*published());
  edit(*next);
  std::atomic_store(&instance().m_published, Snapshot(std::move(next)));
}

void register_core_metatypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qRegisterMetaType<UIActionEnum>("UIActionEnum");
    qRegisterMetaType<control_value>("control_value");
    qRegisterMetaType<SettingsCategory_enum>("SettingsCategory_enum");
    qRegisterMetaType<cfg_mixer>("cfg_mixer");
    qRegisterMetaType<console_id>("console_id");
    qRegisterMetaType<console_id>("dj::console_id");
  });
}

}  // namespace dj
