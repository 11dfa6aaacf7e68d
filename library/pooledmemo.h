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
