#include "library/stringpool.h"

#include <QHashFunctions>
#include <QStringDecoder>
#include <algorithm>

namespace dj::dbase {

StringPool::StringPool() {
  m_table.assign(64, 0);
  const quint32 empty = internLocked(QStringView(), qHash(QStringView()));
  Q_ASSERT(empty == kEmpty);
}

StringPool::~StringPool() {
  for (auto& chunk : m_chunks) delete[] chunk.load();
}

quint32 StringPool::intern(QStringView text) {
  const size_t hash = qHash(text);
  std::lock_guard lock(m_mutex);
  return internLocked(text, hash);
}

QStringView StringPool::decodeUtf8(const char* bytes, qsizetype size,
                                   std::vector<char16_t>& buffer) {
  // ASCII is widened directly; anything else goes through the decoder, which
  // replaces invalid sequences the way QString::fromUtf8 does.
  buffer.resize(size_t(size));
  for (qsizetype i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      buffer.resize(size_t(decoder.requiredSpace(size)));
      QChar* out = reinterpret_cast<QChar*>(buffer.data());
      return QStringView(buffer.data(),
                         decoder.appendToBuffer(out, QByteArrayView(bytes, size)) - out);
    }
    buffer[size_t(i)] = c;
  }
  return QStringView(buffer.data(), size);
}

quint32 StringPool::internUtf8(const char* bytes, qsizetype size) {
  if (size <= 0) return kEmpty;
  // Decoded and hashed before the lock, in a buffer of the thread's own:
  // the library's readers intern into the same pools side by side, and on
  // a busy machine a reader preempted inside the lock holds up the others.
  thread_local std::vector<char16_t> scratch;
  const QStringView text = decodeUtf8(bytes, size, scratch);
  const size_t hash = qHash(text);
  std::lock_guard lock(m_mutex);
  return internLocked(text, hash);
}

quint32 StringPool::internLocked(QStringView text, size_t hash) {
  const size_t mask = m_table.size() - 1;
  size_t slot = hash & mask;
  while (const quint32 entry = m_table[slot]) {
    if (value(entry - 1) == text) return entry - 1;
    slot = (slot + 1) & mask;
  }
  const quint32 index = m_size.load(std::memory_order_relaxed);
  int chunk = 0;
  quint32 offset = 0;
  locate(index, &chunk, &offset);
  const char16_t** values = m_chunks[chunk].load(std::memory_order_relaxed);
  if (!values) {
    values = new const char16_t*[size_t(1) << (chunk + kFirstChunkBits)];
    m_chunks[chunk].store(values, std::memory_order_release);
  }
  values[offset] = store(text);
  m_table[slot] = index + 1;
  m_size.store(index + 1, std::memory_order_release);
  if (size_t(index + 1) * 2 > m_table.size()) growTable();
  return index;
}

const char16_t* StringPool::store(QStringView text) {
  const qsizetype units = kSizeUnits + text.size();
  char16_t* place = nullptr;
  if (units <= m_freeUnits) {
    place = m_free;
    m_free += units;
    m_freeUnits -= units;
  } else if (units > kLastBlockUnits / 2) {
    // Its own block: the free end of the current one stays for the next.
    m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(units)));
    place = m_blocks.back().get();
  } else {
    const qsizetype blockUnits = std::max(m_nextBlockUnits, units);
    m_nextBlockUnits = std::min(m_nextBlockUnits * 2, kLastBlockUnits);
    m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(blockUnits)));
    place = m_blocks.back().get();
    m_free = place + units;
    m_freeUnits = blockUnits - units;
  }
  const quint32 size = quint32(text.size());
  std::memcpy(place, &size, sizeof size);
  if (!text.isEmpty()) std::memcpy(place + kSizeUnits, text.utf16(), size_t(text.size()) * 2);
  return place + kSizeUnits;
}

void StringPool::growTable() {
  std::vector<quint32> table(m_table.size() * 2, 0);
  const size_t mask = table.size() - 1;
  for (const quint32 entry : m_table) {
    if (!entry) continue;
    size_t slot = qHash(value(entry - 1)) & mask;
    while (table[slot]) slot = (slot + 1) & mask;
    table[slot] = entry;
  }
  m_table.swap(table);
}

}  // namespace dj::dbase
