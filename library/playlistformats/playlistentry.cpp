/*
 * Tells local paths from addresses by their first characters alone, without looking at the disk,
 * so that entries can be sorted into tracks and the rest.
 */
#include "library/playlistformats/playlistentry.h"

#include <QStringList>

namespace dj::dbase {

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool isDrivePath(QStringView path) {
  return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == u':' && path[2] == u'/';
}

}  // namespace

bool hasUrlScheme(QStringView text) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"; one letter
  // before the colon is a drive.
  if (text.isEmpty() || !isAsciiLetter(text[0])) return false;
  // The place of the colon decides: "smb:" has it at 3 and is a scheme, "C:/a" has it at 1 and is
  // a drive.
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u':') return i >= 2;
    if (!isAsciiLetter(c) && !c.isDigit() && c != u'+' && c != u'-' && c != u'.') return false;
    // isDigit() also accepts digits of other scripts, which no scheme may hold.
    if (c.unicode() > 0x7f) return false;
  }
  return false;
}

bool isLocalPath(QStringView path) { return path.startsWith(u'/') || isDrivePath(path); }

bool PlaylistEntry::isLocal() const { return isLocalPath(path); }

QStringList localPaths(const PlaylistEntries& entries) {
  QStringList paths;
  paths.reserve(entries.size());
  for (const PlaylistEntry& entry : entries)
    if (entry.isLocal()) paths << entry.path;
  return paths;
}

}  // namespace dj::dbase
