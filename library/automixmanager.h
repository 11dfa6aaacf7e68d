#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace dj::dbase {

// The automix queue: the files of one playlist in playlist order, the track
// automix is on, and the options the engine mixes with.
//
// Not thread-safe: its owner (the library) guards it with a mutex, since
// the engine thread advances it while the browser changes it.
class AutoMixManager : public QObject {
 public:
  // The queue of a playlist: the paths of its tracks that exist on disk,
  // starting on the first. Repeat off, 4 s fades.
  explicit AutoMixManager(int playlistId = -1, const QStringList& trackPaths = {});
  // Takes over the other's playlist, queue and position; repeat, fade
  // length and mode stay this manager's.
  AutoMixManager& operator=(const AutoMixManager& other);

  // Moves to the track after the current one: the first again after the
  // last with repeat on, nothing (an empty path) without it. A current
  // track not in the queue moves to the first. Returns the new current.
  QString advance();
  // The queue becomes these paths, whether their files exist or not; the
  // position stays.
  void rebuild(const QStringList& trackPaths);

  int playlistId() const { return m_playlistId; }
  const QStringList& queue() const { return m_queue; }
  QString current() const { return m_current; }
  void setCurrent(const QString& path) { m_current = path; }
  bool repeat() const { return m_repeat; }
  void setRepeat(bool on) { m_repeat = on; }
  int fadeLength() const { return m_fadeLength; }  // seconds
  void setFadeLength(int seconds) { m_fadeLength = seconds; }
  int mode() const { return m_mode; }

 private:
  bool m_repeat = false;
  int m_fadeLength = 4;
  int m_mode = 0;
  QString m_current;
  QString m_next;
  QStringList m_queue;
  int m_playlistId = -1;
};

}  // namespace dj::dbase
