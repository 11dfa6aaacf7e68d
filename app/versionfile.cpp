/*
 * Reads the version, path and checksum out of the version file's line and ranks two dotted
 * versions. Both work purely on strings, so a long number never overflows an integer.
 */
#include "app/versionfile.h"

#include <QRegularExpression>
#include <QStringList>

namespace dj::common {

bool isNewerVersion(const QString& mine, const QString& theirs, bool* ok) {
  QStringList a = mine.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  QStringList b = theirs.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  while (a.size() < b.size()) a << QStringLiteral("0");
  while (b.size() < a.size()) b << QStringLiteral("0");
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  // Leading zeros go, so "007" equals "7" and a part of zeros becomes empty, shorter than any
  // other number.
  auto normalised = [](const QString& part) {
    const qsizetype first = part.indexOf(QRegularExpression(QStringLiteral("[^0]")));
    return first < 0 ? QString() : part.mid(first);
  };
  *ok = true;
  for (qsizetype i = 0; i < a.size(); ++i) {
    // Parts are checked only up to the first difference: "2.x" against "1.0" returns false with ok
    // still true.
    if (!digits.match(a[i]).hasMatch() || !digits.match(b[i]).hasMatch()) {
      *ok = false;
      return false;
    }
    const QString x = normalised(a[i]);
    const QString y = normalised(b[i]);
    // "1.9" against "1.10": two digits beat one.
    if (x.size() != y.size()) return y.size() > x.size();
    if (x != y) return y > x;
  }
  // No parts at all: the server's version counts as newer.
  return a.isEmpty();
}

bool parseVersionFile(const QByteArray& text, version_file* out) {
  QStringList words =
      QString::fromUtf8(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.size() < 2) return false;
  out->version = words.at(1);
  words = words.mid(2);
  static const QRegularExpression checksum(QStringLiteral("^sha256:([0-9a-fA-F]{64})$"));
  out->sha256.clear();
  // A last word that is no checksum stays in the path.
  if (!words.isEmpty()) {
    const QRegularExpressionMatch match = checksum.match(words.last());
    if (match.hasMatch()) {
      out->sha256 = match.captured(1).toLower().toLatin1();
      words.removeLast();
    }
  }
  out->packagePath = words.join(QLatin1Char(' ')).trimmed();
  return true;
}

}  // namespace dj::common
