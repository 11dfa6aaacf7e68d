#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace dj::snd::pluginmodule {

// The host's urid:map and urid:unmap features: one number per URI for the
// life of the module, shared by every plug-in and editor. Plug-ins map on
// their control threads (instantiation, editors), never in run.
class UridMap {
 public:
  UridMap();
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;

  const LV2_Feature* mapFeature() const { return &m_mapFeature; }
  const LV2_Feature* unmapFeature() const { return &m_unmapFeature; }
  LV2_URID map(const char* uri);
  const char* unmap(LV2_URID urid);

 private:
  static LV2_URID mapProc(LV2_URID_Map_Handle handle, const char* uri);
  static const char* unmapProc(LV2_URID_Unmap_Handle handle, LV2_URID urid);

  std::mutex m_mutex;
  std::unordered_map<std::string, LV2_URID> m_ids;
  std::vector<const std::string*> m_uris;  // by id - 1; the keys above never move
  LV2_URID_Map m_map;
  LV2_URID_Unmap m_unmap;
  LV2_Feature m_mapFeature;
  LV2_Feature m_unmapFeature;
};

}  // namespace dj::snd::pluginmodule
