#pragma once

#include <QStringView>
#include <utility>
#include <vector>

#include "library/track.h"

namespace dj::dbase {

// Answers a question about a track's text once per distinct pooled value,
// however many tracks share it; a text that is not pooled is asked each
// time. Used as the callback of Track::withText.
template <typename Test>
class PooledMemo {
 public:
  explicit PooledMemo(Test test) : m_test(std::move(test)) {}
  // Answers for every value the pool holds now, reading it in order: for a
  // question about a whole library, where nearly every value is asked
  // anyway and reading in order costs far less than reading at random.
  void answerAll(const StringPool& pool) {
    const quint32 size = pool.size();
    if (size > m_known.size()) m_known.resize(size, kUnknown);
    for (quint32 index = 0; index < size; ++index)
      if (m_known[index] == kUnknown) m_known[index] = m_test(pool.value(index)) ? kYes : kNo;
  }
  // Whether answering all of pool is worth it for a question about this
  // many tracks.
  static bool worthAnsweringAll(const StringPool& pool, qsizetype tracks) {
    return qsizetype(pool.size()) <= 2 * tracks;
  }

  // The answer for a value known by its index alone: the text is read
  // only the first time.
  bool operator()(const StringPool& pool, quint32 index) {
    if (index < m_known.size() && m_known[index] != kUnknown) return m_known[index] == kYes;
    return (*this)(pool.value(index), index);
  }

  bool operator()(QStringView text, quint32 index) {
    if (index == Track::kNotPooled) return m_test(text);
    if (index >= m_known.size()) m_known.resize(size_t(index) + 1, kUnknown);
    if (m_known[index] == kUnknown) m_known[index] = m_test(text) ? kYes : kNo;
    return m_known[index] == kYes;
  }

 private:
  enum : quint8 { kUnknown, kYes, kNo };
  Test m_test;
  std::vector<quint8> m_known;
};

// Whether a pool index is met for the first time; `met` remembers those
// met before.
inline bool firstMeeting(std::vector<bool>& met, quint32 index) {
  if (index >= met.size()) met.resize(size_t(index) + 1, false);
  if (met[index]) return false;
  met[index] = true;
  return true;
}

}  // namespace dj::dbase
