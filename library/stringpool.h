#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace dj::dbase {

// An append-only set of shared texts, each known by a 32-bit index that
// stays valid for the whole run. Track records keep the values that repeat
// across a library (artists, albums, folders, genres, years ...) as indices
// into one pool per column, so a library of 100,000 tracks keeps each such
// value once.
//
// The texts lie one after another in large blocks, each behind its length,
// so a value costs its UTF-16 units and a few bytes, not an allocation of
// its own; a question about every value reads the blocks in order.
//
// Interning takes the pool's mutex. Reading a value by its index never
// locks: the texts and the chunks that point at them never move once
// published, and an index only reaches a reader after the intern that made
// it (through the record's own lock or another hand-over).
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

  // The text of an index this pool handed out; it stays in place as long
  // as the pool.
  QStringView value(quint32 index) const {
    int chunk = 0;
    quint32 offset = 0;
    locate(index, &chunk, &offset);
    const char16_t* units = m_chunks[chunk].load(std::memory_order_acquire)[offset];
    quint32 size = 0;
    std::memcpy(&size, units - kSizeUnits, sizeof size);
    return QStringView(units, qsizetype(size));
  }
  // How many values the pool holds; indices below it are valid.
  quint32 size() const { return m_size.load(std::memory_order_acquire); }

 private:
  // Chunk k points at the texts of 2^(k + kFirstChunkBits) values; together
  // they cover every 32-bit index.
  static constexpr int kFirstChunkBits = 6;
  static constexpr int kChunks = 32 - kFirstChunkBits + 1;
  static void locate(quint32 index, int* chunk, quint32* offset) {
    const quint64 shifted = quint64(index) + (quint64(1) << kFirstChunkBits);
    const int bits = std::bit_width(shifted) - 1;  // floor(log2)
    *chunk = bits - kFirstChunkBits;
    *offset = quint32(shifted - (quint64(1) << bits));
  }
  // A text's length (a quint32) in the units before its first unit.
  static constexpr qsizetype kSizeUnits = sizeof(quint32) / sizeof(char16_t);
  // Blocks grow from the first size to the last as a pool fills, so a
  // pool of a few values stays small; a text of more than half the last
  // size gets a block of its own.
  static constexpr qsizetype kFirstBlockUnits = 256;
  static constexpr qsizetype kLastBlockUnits = 32 * 1024;

  quint32 internLocked(QStringView text, size_t hash);
  const char16_t* store(QStringView text);
  void growTable();

  std::array<std::atomic<const char16_t**>, kChunks> m_chunks{};
  std::atomic<quint32> m_size{0};
  std::mutex m_mutex;
  std::vector<quint32> m_table;  // open addressing: index + 1, 0 when free
  std::vector<std::unique_ptr<char16_t[]>> m_blocks;  // the texts
  char16_t* m_free = nullptr;                         // the unused end of the last block
  qsizetype m_freeUnits = 0;
  qsizetype m_nextBlockUnits = kFirstBlockUnits;
};

}  // namespace dj::dbase
