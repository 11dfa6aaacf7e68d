#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dj::snd::pluginmodule {

// The host's urid:map and urid:unmap features: one number per URI for the
// life of the module, shared by every plug-in and editor.
//
// Plug-ins may map in run, on the mixing thread. A URI already mapped is
// found without a lock or an allocation (an open-addressed table read with
// acquire loads; a full table is replaced by a larger copy and the old one
// kept, so a reader never sees memory freed). A new URI needs memory and the
// writers' lock: asked for inside a RealtimeScope it gets 0, which LV2 hosts
// answer when a URI cannot be mapped. unmap never locks.
class UridMap {
 public:
  UridMap();
  ~UridMap();
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;

  const LV2_Feature* mapFeature() const { return &m_mapFeature; }
  const LV2_Feature* unmapFeature() const { return &m_unmapFeature; }
  LV2_URID map(const char* uri);
  const char* unmap(LV2_URID urid) const noexcept;

  // Marks the calling thread as running plug-in code on an audio thread
  // (nesting counts once): no new URI is mapped there.
  class RealtimeScope {
   public:
    RealtimeScope() noexcept;
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
  };
  static bool insideRealtime() noexcept;

 private:
  struct Entry {
    std::string uri;
    size_t hash;
    LV2_URID id;
  };
  struct Table {
    explicit Table(size_t capacity);
    size_t capacity;                                     // a power of two, at most half used
    std::unique_ptr<std::atomic<const Entry*>[]> slots;  // by hash, linear probing
    std::unique_ptr<std::atomic<const Entry*>[]> byId;   // id - 1, capacity / 2 of them
  };

  static const Entry* find(const Table& table, std::string_view uri, size_t hash) noexcept;
  static void insert(Table& table, const Entry* entry) noexcept;
  static LV2_URID mapProc(LV2_URID_Map_Handle handle, const char* uri);
  static const char* unmapProc(LV2_URID_Unmap_Handle handle, LV2_URID urid);

  std::atomic<const Table*> m_table;
  std::mutex m_mutex;                            // writers
  std::vector<std::unique_ptr<Table>> m_tables;  // every table made; readers may hold any
  std::vector<std::unique_ptr<Entry>> m_entries;
  LV2_URID_Map m_map;
  LV2_URID_Unmap m_unmap;
  LV2_Feature m_mapFeature;
  LV2_Feature m_unmapFeature;
};

}  // namespace dj::snd::pluginmodule
