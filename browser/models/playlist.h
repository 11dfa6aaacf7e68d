#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "library/track.h"

namespace dj::dbase {

// A playlist: its name, its file and its tracks. Objects are short-lived:
// the caller creates one without a parent, uses it for one job and deletes
// it through this class. One thread at a time uses an object.
class Playlist : public QObject {
  Q_OBJECT
 public:
  ~Playlist() override = default;

  virtual QString title() const = 0;
  virtual QString name() const = 0;
  // The file's path as it was given.
  virtual QString filePath() const = 0;
  virtual QString description() const { return QString(); }
  virtual int intProperty() const { return 0; }
  virtual void setName(const QString& text) { nameText = text; }
  virtual int index() const { return -1; }
  // The playlist's tracks: those it was built from, or one new record per
  // local entry of the file it was opened on.
  virtual TrackList tracks() = 0;
  // The local paths of the entries, in file order.
  virtual QStringList entries() = 0;
  virtual void insertTrack(TrackPtr /*track*/, int /*position*/) {}
  virtual void removeTrack(int /*index*/) {}

 protected:
  Playlist() = default;

  QString nameText;
};

}  // namespace dj::dbase
