/*
 * Numbers URIs from 1 upwards and turns the numbers back into strings. map searches the published
 * table first and takes the mutex only for a miss outside a realtime scope; it then adds an entry
 * and publishes the table again. Plug-ins reach the same object through the two C callbacks, whose
 * handle is the map itself. Entries and tables live until the map is destroyed, so strings
 * returned by unmap stay valid that long.
 */
#include "platform/sound/plugin/uridmap.h"

#include <functional>

#include "platform/realtime/nonblocking.h"

namespace dj::snd::pluginmodule {

namespace {

// Big enough that a host with a few plug-ins never grows the table.
constexpr size_t kInitialCapacity = 1024;

// A depth, not a flag: leaving an inner scope must not end the outer one.
thread_local int t_realtimeDepth DJ_AUDIO_THREAD_LOCAL = 0;

}  // namespace

UridMap::Table::Table(size_t capacity)
    : capacity(capacity),
      slots(new std::atomic<const Entry*>[capacity]),
      byId(new std::atomic<const Entry*>[capacity / 2]) {
  // find stops at a null slot, so the slots must be cleared. Relaxed stores are enough, as no
  // other thread sees the table before it is published.
  for (size_t i = 0; i < capacity; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
  for (size_t i = 0; i < capacity / 2; ++i) byId[i].store(nullptr, std::memory_order_relaxed);
}

// The features hold pointers into this object, so it must stay at one address.
UridMap::UridMap()
    : m_map{this, &UridMap::mapProc},
      m_unmap{this, &UridMap::unmapProc},
      m_mapFeature{LV2_URID__map, &m_map},
      m_unmapFeature{LV2_URID__unmap, &m_unmap} {
  m_tables.push_back(std::make_unique<Table>(kInitialCapacity));
  m_table.store(m_tables.back().get(), std::memory_order_release);
}

UridMap::~UridMap() = default;

UridMap::RealtimeScope::RealtimeScope() noexcept { ++t_realtimeDepth; }
UridMap::RealtimeScope::~RealtimeScope() { --t_realtimeDepth; }
bool UridMap::insideRealtime() noexcept { return t_realtimeDepth > 0; }

const UridMap::Entry* UridMap::find(const Table& table, std::string_view uri,
                                    size_t hash) noexcept {
  // Works as a modulus because the capacity is a power of two: with 1024 slots, hash 2049 starts
  // at slot 1, and slot 1023 is followed by 0.
  const size_t mask = table.capacity - 1;
  // At most half the slots are used: the probe always ends at an empty one.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Entry* e = table.slots[i].load(std::memory_order_acquire);
    if (!e) return nullptr;
    if (e->hash == hash && std::string_view(e->uri) == uri) return e;
  }
}

// The caller must have made sure that the URI is absent and that the id is at most half the
// capacity. Past the constructor, calls need m_mutex.
void UridMap::insert(Table& table, const Entry* entry) noexcept {
  const size_t mask = table.capacity - 1;
  size_t i = entry->hash & mask;
  while (table.slots[i].load(std::memory_order_relaxed)) i = (i + 1) & mask;
  // The id first: whoever finds the entry by its URI can unmap its number.
  table.byId[entry->id - 1].store(entry, std::memory_order_release);
  table.slots[i].store(entry, std::memory_order_release);
}

LV2_URID UridMap::map(const char* uri) {
  if (!uri) return 0;
  const std::string_view key(uri);
  const size_t hash = std::hash<std::string_view>{}(key);
  if (const Entry* e = find(*m_table.load(std::memory_order_acquire), key, hash)) return e->id;
  // Must come before the lock, which could block the audio thread.
  if (insideRealtime()) return 0;

  std::lock_guard lock(m_mutex);
  Table* table = m_tables.back().get();
  // Another thread may have added the URI between the first search and the lock.
  if (const Entry* e = find(*table, key, hash)) return e->id;
  const auto id = LV2_URID(m_entries.size() + 1);
  // With 1024 slots, id 513 exceeds 512 and moves every entry to a table of 2048. Ids stay the
  // same.
  if (id > table->capacity / 2) {
    auto larger = std::make_unique<Table>(table->capacity * 2);
    for (const auto& e : m_entries) insert(*larger, e.get());
    table = larger.get();
    m_tables.push_back(std::move(larger));
  }
  m_entries.push_back(std::make_unique<Entry>(Entry{std::string(key), hash, id}));
  insert(*table, m_entries.back().get());
  m_table.store(table, std::memory_order_release);
  return id;
}

const char* UridMap::unmap(LV2_URID urid) const noexcept {
  const Table* table = m_table.load(std::memory_order_acquire);
  // Keeps a made-up number from reading past byId; one in range but not yet assigned finds null
  // there.
  if (urid == 0 || urid > table->capacity / 2) return nullptr;
  const Entry* e = table->byId[urid - 1].load(std::memory_order_acquire);
  return e ? e->uri.c_str() : nullptr;
}

LV2_URID UridMap::mapProc(LV2_URID_Map_Handle handle, const char* uri) {
  return static_cast<UridMap*>(handle)->map(uri);
}

const char* UridMap::unmapProc(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  return static_cast<UridMap*>(handle)->unmap(urid);
}

}  // namespace dj::snd::pluginmodule
