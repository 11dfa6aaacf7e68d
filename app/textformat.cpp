/*
 * Turns byte counts and seconds into short texts, decodes percent escapes and moves C1 characters
 * to their Windows-1252 code points. The functions share no changing state, and an escape or
 * character that fits no rule is kept rather than reported. Both forms of windows1252 use one
 * table.
 */
#include "app/textformat.h"

#include <QByteArray>

namespace dj {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

QString twoDigits(int n) { return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n); }

}  // namespace

QString size_to_string(quint64 bytes) {
  constexpr quint64 kKiB = 1024;
  constexpr quint64 kMiB = kKiB * 1024;
  constexpr quint64 kGiB = kMiB * 1024;
  // The comparisons are strict: 1024 gives "1024 bytes" and 1025 gives "1.00KB".
  if (bytes > kGiB) return QString::asprintf("%.2fGB", double(bytes) / double(kGiB));
  if (bytes > kMiB) return QString::asprintf("%.2fMB", double(bytes) / double(kMiB));
  if (bytes > kKiB) return QString::asprintf("%.2fKB", double(bytes) / double(kKiB));
  return QStringLiteral("%1 bytes").arg(bytes);
}

QString time_to_string(int seconds) {
  const int secondsPart = seconds % 60;
  const int minutesPart = (seconds / 60) % 60;
  const int hours = seconds / 3600;
  if (hours > 0)
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(twoDigits(minutesPart), twoDigits(secondsPart));
  return QStringLiteral("%1:%2").arg(minutesPart).arg(twoDigits(secondsPart));
}

QString unescape_location(const QString& location) {
  // Decoding replacement by replacement would decode "%2520" twice and leave
  // every other escape (accented letters) encoded; one pass over the UTF-8
  // bytes does neither. They are decoded in place: they only get fewer.
  QByteArray bytes = location.toUtf8();
  const qsizetype size = bytes.size();
  char* const data = bytes.data();
  qsizetype out = 0;
  for (qsizetype i = 0; i < size; ++i) {
    // Both digits must lie inside the text, so a "%4" at the end is copied as it stands.
    if (data[i] == '%' && i + 2 < size) {
      const int high = hexDigit(data[i + 1]);
      const int low = hexDigit(data[i + 2]);
      if (high >= 0 && low >= 0) {
        // The byte written is not read again: "%25" gives 2 * 16 + 5 = 37, a "%" that starts no
        // new escape.
        data[out++] = char(high * 16 + low);
        i += 2;
        continue;
      }
    }
    data[out++] = data[i];
  }
  bytes.truncate(out);
  // Bytes that are not valid UTF-8, such as a lone "%E9", become replacement characters.
  return QString::fromUtf8(bytes);
}

QString windows1252(QString text) {
  static const char16_t kC1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // 0x93 takes entry 19, U+201C. Results lie outside the range or map to themselves, so a second
  // pass changes nothing.
  for (QChar& c : text)
    if (c.unicode() >= 0x80 && c.unicode() <= 0x9F) c = QChar(kC1[c.unicode() - 0x80]);
  return text;
}

QString windows1252(const QByteArray& bytes) { return windows1252(QString::fromLatin1(bytes)); }

}  // namespace dj
