/*
 * Sorts playlist entries into those a deck can play and those it cannot, and words the result for
 * the user. The caller passes each entry to take(), which counts and remembers the refused ones,
 * then asks for notice() and logLines(), which only read what was gathered. The reason's enum
 * value ties the steps together: it indexes the counters, selects the phrase in the notice and
 * indexes the words of the log.
 */
#include "browser/models/playlistleftout.h"

#include <QFileInfo>

#include "library/supportedfiles.h"

namespace dj::dbase {

// The first test that matches gives the reason. The tests on the text come first, so the file
// system is asked only about local paths.
PlaylistLeftOut::Reason PlaylistLeftOut::reasonFor(const PlaylistEntry& entry) {
  if (entry.path.isEmpty()) return NoLocation;
  if (!entry.isLocal())
    return entry.path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? OtherMachine
                                                                              : Stream;
  const QFileInfo file(entry.path);
  // exists() follows symbolic links, so a link whose target is gone counts as missing.
  if (!file.exists()) return Missing;
  // A pipe or a device is never opened, a folder never listed.
  if (!file.isFile()) return NotAFile;
  if (!isSupportedAudioFile(entry.path)) return UnplayableType;
  return ReasonCount;
}

bool PlaylistLeftOut::take(const PlaylistEntry& entry) {
  const Reason reason = reasonFor(entry);
  if (reason == ReasonCount) return true;
  ++m_counts[reason];
  ++m_count;
  if (m_logged.size() < kLoggedPaths) m_logged.append({entry.path, reason});
  if (reason == UnplayableType) {
    // Only the last suffix counts, in lower case, so "A.XYZ" and "b.xyz" add ".xyz" once.
    const QString suffix = QFileInfo(entry.path).suffix().toLower();
    const QString type = suffix.isEmpty() ? tr("no suffix") : "." + suffix;
    if (!m_types.contains(type)) m_types << type;
  }
  return false;
}

QString PlaylistLeftOut::notice(const QString& name, qsizetype entries) const {
  if (m_count == 0) return QString();
  QStringList parts;
  for (int reason = 0; reason < ReasonCount; ++reason) {
    const qsizetype n = m_counts[reason];
    if (n == 0) continue;
    const QString count = QString::number(n);
    switch (Reason(reason)) {
      case Missing:
        parts << tr("%1 missing").arg(count);
        break;
      case UnplayableType:
        parts << tr("%1 of a type no deck plays (%2)").arg(count, m_types.join(", "));
        break;
      case NotAFile:
        parts << (n == 1 ? tr("1 folder, device or pipe")
                         : tr("%1 folders, devices or pipes").arg(count));
        break;
      case Stream:
        parts << (n == 1 ? tr("1 stream") : tr("%1 streams").arg(count));
        break;
      case OtherMachine:
        parts << tr("%1 on another machine").arg(count);
        break;
      case NoLocation:
        parts << tr("%1 naming no file").arg(count);
        break;
      case ReasonCount:
        break;
    }
  }
  const QString why = parts.join(", ");
  if (m_count >= entries)
    return tr("Nothing in %1 can be played: %2 (all in the log)").arg(name, why);
  // The arguments are filled in together, so a "%1" inside a playlist's name is not replaced in
  // turn.
  return tr("%1: %2 of %3 entries left out: %4 (all in the log)")
      .arg(name, QString::number(m_count), QString::number(entries), why);
}

QStringList PlaylistLeftOut::logLines(const QString& playlistPath) const {
  // Indexed by Reason, so the order must stay that of the enum.
  static const char* const kWhy[] = {"missing",  "a type no deck plays",      "not a regular file",
                                     "a stream", "a file on another machine", "no location"};
  QStringList lines;
  for (const auto& [path, reason] : m_logged)
    lines << QStringLiteral("Playlist %1: left out %2 (%3)")
                 .arg(playlistPath, path, QLatin1String(kWhy[reason]));
  // With 1200 entries left out, 1000 lines name a path and this one reports the other 200.
  if (m_count > m_logged.size())
    lines << QStringLiteral("Playlist %1: and %2 more entries left out")
                 .arg(playlistPath, QString::number(m_count - m_logged.size()));
  return lines;
}

}  // namespace dj::dbase
