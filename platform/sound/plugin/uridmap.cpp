#include "platform/sound/plugin/uridmap.h"

namespace dj::snd::pluginmodule {

UridMap::UridMap()
    : m_map{this, &UridMap::mapProc},
      m_unmap{this, &UridMap::unmapProc},
      m_mapFeature{LV2_URID__map, &m_map},
      m_unmapFeature{LV2_URID__unmap, &m_unmap} {}

LV2_URID UridMap::map(const char* uri) {
  if (!uri) return 0;
  std::lock_guard lock(m_mutex);
  auto [it, added] = m_ids.try_emplace(uri, LV2_URID(m_uris.size() + 1));
  if (added) m_uris.push_back(&it->first);
  return it->second;
}

const char* UridMap::unmap(LV2_URID urid) {
  std::lock_guard lock(m_mutex);
  return urid >= 1 && urid <= m_uris.size() ? m_uris[urid - 1]->c_str() : nullptr;
}

LV2_URID UridMap::mapProc(LV2_URID_Map_Handle handle, const char* uri) {
  return static_cast<UridMap*>(handle)->map(uri);
}

const char* UridMap::unmapProc(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  return static_cast<UridMap*>(handle)->unmap(urid);
}

}  // namespace dj::snd::pluginmodule
