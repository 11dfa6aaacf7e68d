#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace dj::dbase {

// An append-only set of shared texts, each known by a 32-bit index that
// stays valid for the whole run. Track records keep the values that repeat
// across a library (artists, albums, folders, genres, years ...) as indices
// into one pool per column, so a library of 100,000 tracks keeps each such
// value once.
//
// Interning takes the pool's mutex. Reading a value by its index never
// locks: the values live in chunks that never move once published, and an
// index only reaches a reader after the intern that made it (through the
// record's own lock or another hand-over).
class StringPool {
 public:
  // Index 0 is the empty text in every pool.
  static constexpr quint32 kEmpty = 0;

  StringPool();
  ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  quint32 intern(QStringView text);
  // The same from UTF-8 bytes (as SQLite hands them out), decoded into a
  // scratch buffer: no QString is made for a value already in the pool.
  quint32 internUtf8(const char* bytes, qsizetype size);
  // UTF-8 bytes decoded into `buffer` (reused: no allocation once it is
  // large enough); the view is valid until the buffer changes.
  static QStringView decodeUtf8(const char* bytes, qsizetype size, std::vector<char16_t>& buffer);

  // The text of an index this pool handed out.
  const QString& value(quint32 index) const;
  // How many values the pool holds; indices below it are valid.
  quint32 size() const { return m_size.load(std::memory_order_acquire); }

 private:
  // Chunk k holds 2^(k + kFirstChunkBits) values; together they cover every
  // 32-bit index.
  static constexpr int kFirstChunkBits = 6;
  static constexpr int kChunks = 32 - kFirstChunkBits + 1;
  static void locate(quint32 index, int* chunk, quint32* offset);

  quint32 internLocked(QStringView text, size_t hash);
  void growTable();

  std::array<std::atomic<QString*>, kChunks> m_chunks{};
  std::atomic<quint32> m_size{0};
  std::mutex m_mutex;
  std::vector<quint32> m_table;  // open addressing: index + 1, 0 when free
  std::vector<char16_t> m_scratch;
};

}  // namespace dj::dbase
