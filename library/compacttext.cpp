/*
 * Builds, compares and hashes texts kept in one malloc block: an 8-byte header followed directly
 * by the characters, either one byte each or as UTF-16 units. The constructor picks the form once;
 * comparison, hashing and toString read the characters through visit, so their results do not
 * depend on the form. The last copy to let go frees the block, and an empty text has none.
 */
#include "library/compacttext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dj::dbase {

namespace {

// The largest length the header's 31-bit size field can hold.
constexpr qsizetype kMaxSize = 0x7fffffff;

// One unit into the hash: the same steps for a byte and for a UTF-16 unit
// of the same value.
inline quint64 mix(quint64 hash, char16_t unit) {
  return (hash ^ unit) * 0x100000001b3ull;
}

inline size_t finish(quint64 hash, qsizetype size, size_t seed) {
  hash ^= quint64(size) + quint64(seed) * 0x9e3779b97f4a7c15ull;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return size_t(hash);
}

constexpr quint64 kHashStart = 0xcbf29ce484222325ull;

template <typename View>
size_t hashUnits(View text, size_t seed) {
  quint64 hash = kHashStart;
  for (qsizetype i = 0; i < text.size(); ++i) hash = mix(hash, char16_t(text[i].unicode()));
  return finish(hash, text.size(), seed);
}

}  // namespace

CompactText::CompactText(QStringView text) {
  if (text.isEmpty()) return;
  if (text.size() > kMaxSize) throw std::bad_alloc();
  // One unit above 0xff makes the whole text wide: "Café" (é is 0xe9) takes 8 + 4 = 12 bytes,
  // "Cafő" (ő is 0x151) 8 + 4 * 2 = 16.
  const bool wide = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xff; });
  const size_t bytes = sizeof(Data) + size_t(text.size()) * (wide ? sizeof(char16_t) : 1);
  void* memory = std::malloc(bytes);
  if (!memory) throw std::bad_alloc();
  m_d = new (memory) Data{{1}, quint32(text.size()), wide ? 1u : 0u};
  if (wide) {
    std::memcpy(reinterpret_cast<char16_t*>(m_d + 1), text.utf16(), size_t(text.size()) * sizeof(char16_t));
  } else {
    char* out = reinterpret_cast<char*>(m_d + 1);
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = char(text[i].unicode());
  }
}

void CompactText::deref() {
  // A negative count marks a borrowed header, which is part of its Borrowed object and must not
  // reach free().
  if (!m_d || m_d->count.load(std::memory_order_relaxed) < 0) return;
  if (m_d->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    m_d->~Data();
    std::free(m_d);
  }
  m_d = nullptr;
}

QString CompactText::toString() const {
  return visit([](auto view) { return view.toString(); });
}

bool operator==(const CompactText& a, QStringView b) {
  return a.visit([&](auto view) { return QtPrivate::equalStrings(view, b); });
}

bool operator==(const CompactText& a, const CompactText& b) {
  if (a.m_d == b.m_d) return true;
  return b.visit([&](auto view) {
    return a.visit([&](auto own) { return QtPrivate::equalStrings(own, view); });
  });
}

size_t CompactText::hash(size_t seed) const noexcept {
  return visit([&](auto view) { return hashUnits(view, seed); });
}

}  // namespace dj::dbase
