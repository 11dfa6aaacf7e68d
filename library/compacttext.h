#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <atomic>
#include <cstddef>

namespace dj::dbase {

// An immutable text kept in as few bytes as it needs: one byte a character
// when every UTF-16 unit of it is below 256 (nearly every file path), the
// UTF-16 units as they are otherwise, so any QString comes back exactly,
// unpaired surrogates included. Copies share one buffer (the count is
// atomic: copies may live on several threads); the object is one pointer.
//
// A track record keeps its path in one, and the library's cache uses the
// same one as the key, so a path is held once. A borrowed text refers to a
// QStringView without copying it, for looking keys up; it must not outlive
// the view, nor be stored.
class CompactText {
 public:
  CompactText() = default;
  explicit CompactText(QStringView text);
  CompactText(const CompactText& other) noexcept : m_d(other.m_d) { ref(); }
  CompactText(CompactText&& other) noexcept : m_d(other.m_d) { other.m_d = nullptr; }
  CompactText& operator=(const CompactText& other) noexcept {
    CompactText copy(other);
    std::swap(m_d, copy.m_d);
    return *this;
  }
  CompactText& operator=(CompactText&& other) noexcept {
    std::swap(m_d, other.m_d);
    return *this;
  }
  ~CompactText() { deref(); }
  CompactText& operator=(QStringView text) { return *this = CompactText(text); }
  CompactText& operator=(const QString& text) { return *this = CompactText(text); }
  void clear() { deref(); }

  // A key for lookups that refers to text (see above).
  class Borrowed;

  qsizetype size() const { return m_d ? qsizetype(m_d->size) : 0; }
  bool isEmpty() const { return size() == 0; }
  QString toString() const;

  // Calls f with the text as a QLatin1StringView or a QStringView.
  template <typename F>
  decltype(auto) visit(F&& f) const {
    if (!m_d) return f(QLatin1StringView());
    if (m_d->wide) return f(QStringView(m_d->wideChars(), qsizetype(m_d->size)));
    return f(QLatin1StringView(m_d->latin1Chars(), qsizetype(m_d->size)));
  }

  friend bool operator==(const CompactText& a, QStringView b);
  friend bool operator==(const CompactText& a, const CompactText& b);
  friend bool operator!=(const CompactText& a, QStringView b) { return !(a == b); }
  friend bool operator==(const CompactText& a, const char* utf8) {
    return a == QStringView(QString::fromUtf8(utf8));
  }
  // The same value for a text whatever its form: a borrowed text finds the
  // key it equals.
  friend size_t qHash(const CompactText& text, size_t seed = 0) noexcept {
    return text.hash(seed);
  }
  size_t hash(size_t seed) const noexcept;

 private:
  // The header the characters follow; a borrowed text's header is
  // followed by a pointer to its units instead.
  struct Data {
    std::atomic<int> count;  // -1: borrowed, never freed
    quint32 size : 31;
    quint32 wide : 1;
    const char* latin1Chars() const { return reinterpret_cast<const char*>(this + 1); }
    const char16_t* wideChars() const {
      if (count.load(std::memory_order_relaxed) < 0)
        return *reinterpret_cast<const char16_t* const*>(this + 1);
      return reinterpret_cast<const char16_t*>(this + 1);
    }
  };
  static_assert(sizeof(Data) == 8);
  void ref() const {
    if (m_d && m_d->count.load(std::memory_order_relaxed) >= 0)
      m_d->count.fetch_add(1, std::memory_order_relaxed);
  }
  void deref();

  Data* m_d = nullptr;
};

class CompactText::Borrowed {
 public:
  explicit Borrowed(QStringView text)
      : m_data{{{-1}, quint32(text.size()), 1}, text.utf16()} {
    m_key.m_d = &m_data.head;
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  ~Borrowed() { m_key.m_d = nullptr; }
  const CompactText& key() const { return m_key; }
  operator const CompactText&() const { return m_key; }  // NOLINT: a key where one is asked

 private:
  struct {
    Data head;
    const char16_t* units;
  } m_data;
  CompactText m_key;
};

}  // namespace dj::dbase
