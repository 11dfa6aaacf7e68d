#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>

#include "library/playlistformats/playlistentry.h"

namespace dj::dbase {

// What loading a playlist file left out of its table, and why: one notice
// for the status line with the count of each reason, and the log with
// every path. A deck plays an existing regular file of a type the library
// takes; anything else is left out.
class PlaylistLeftOut {
  Q_DECLARE_TR_FUNCTIONS(PlaylistLeftOut)

 public:
  enum Reason { Missing, UnplayableType, NotAFile, Stream, OtherMachine, NoLocation, ReasonCount };

  // Whether a deck can play the entry; one that cannot is kept with its
  // reason.
  bool take(const PlaylistEntry& entry);

  qsizetype count() const { return m_count; }
  // The status line's text for a playlist named `name` of `entries`
  // entries; empty when none was left out.
  QString notice(const QString& name, qsizetype entries) const;
  // Each entry left out, its path and why, as lines of the log (the first
  // kLoggedPaths, then how many more).
  QStringList logLines(const QString& playlistPath) const;

  static constexpr qsizetype kLoggedPaths = 1000;

 private:
  // Why a deck cannot play the entry; ReasonCount when it can.
  static Reason reasonFor(const PlaylistEntry& entry);

  std::array<qsizetype, ReasonCount> m_counts{};
  qsizetype m_count = 0;
  // The first kLoggedPaths left out.
  QList<std::pair<QString, Reason>> m_logged;
  QStringList m_types;  // the suffixes of UnplayableType, each once
};

}  // namespace dj::dbase
