// What the engine asks of the library and what it reports back: the record
// of a file a deck loads, cues, grids and tags set on a deck, finished
// recordings, played tracks and loops captured into pads.
#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>

#include "audio/records/enginerecords.h"
#include "library/tracktagio.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// The engine's request to move automix on to its next track.
constexpr dj::AUDIOEnum kAutomixAdvance = dj::AUDIOEnum(60);

QString numberText(double value) { return QString::number(value, 'g', 6); }

template <typename T>
bool holds(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<T>();
}

}  // namespace

AUDIOTrackInfo YPlaylistDatabase::getAudioMediaInfo(const QString& path, bool analyze, int deck,
                                                    int mode) {
  AUDIOTrackInfo info;
  if (path.isEmpty()) return info;
  QMutexLocker lock(&m_databaseMutex);
  info.media.path = path;
  TrackPtr track = getTrack(path);
  if (!track) {
    const QFileInfo file(path);
    // A folder, a pipe or an empty file is no track: nothing is cached and
    // no reader is sent to it. A vanished file keeps the texts of its path.
    if (file.exists() && (!file.isFile() || file.size() == 0)) return info;
    track = TrackPtr::create(file, false, false);
    const QString absolutePath = track->absolutePath();
    insertTrack(absolutePath, track);
    readTrackInfos({absolutePath}, false);
    info.media.path = absolutePath;
    info.media.fileName = track->text(ColumnFileName);
    return info;
  }
  if (analyze) {
    // A record made while the stored tracks were still being read (the
    // pads' sounds at a start) may stand for a track analysed long ago: the
    // request waits until the tracks are in.
    if (m_tracksArriving && !track->isInDatabase()) {
      m_analysesAfterLoad.append({path, float(track->bpm()), deck, mode});
      return info;
    }
    queueAnalysis(path, float(track->bpm()), deck, mode);
    return info;
  }
  bool loaded = false;
  {
    QMutexLocker record(&track->mutex);
    loaded = track->loaded;
  }
  if (!loaded) readTrackInfos({track->absolutePath()}, true);
  track->setGridFromBpm();

  const Track::Texts texts = track->allTexts();
  const QVector<double> beats = track->beats();
  int timeSignature = -1;
  double bpmOffset = 0.0;
  float gain = 0.0f;
  bool analysed = false;
  {
    QMutexLocker record(&track->mutex);
    timeSignature = track->timeSignature;
    bpmOffset = track->bpmOffset;
    gain = track->max_val_gain;
    analysed = track->analysed;
  }
  const double bpm = Track::number(texts[ColumnBpm]);
  AudioMediaInfo& media = info.media;
  media.fileName = texts[ColumnFileName];
  media.artist = texts[ColumnArtist];
  media.title = texts[ColumnTitle];
  media.album = texts[ColumnAlbum];
  media.genre = texts[ColumnGenre];
  media.comment = texts[ColumnComment];
  media.composer = texts[ColumnComposer];
  media.albumArtist = texts[ColumnAlbumArtist];
  media.trackNumber = QString::number(texts[ColumnTracknumber].toInt());
  media.bpm = float(bpm);
  media.lengthSeconds = Track::number(texts[ColumnLength]);
  media.bitrate = Track::number(texts[ColumnBitrate]);
  info.bpmResults.bpm = bpm;
  info.bpmResults.gridOffset = bpmOffset;
  info.bpmResults.beats.reserve(beats.size());
  for (double time : beats) info.bpmResults.beats.append({time, float(bpm), 0.0f});
  info.bpmResults.timeSignature = timeSignature;
  info.bpmResults.path = path;
  info.beatTimes = beats;
  info.timeSignature = timeSignature;
  bool keyOk = false;
  const int key = texts[ColumnKey].toInt(&keyOk);
  info.keyResults.key = keyOk ? key : -1;
  info.bpmOffset = bpmOffset;
  info.analysed = analysed;
  info.loudnessGain = gain;
  return info;
}

void YPlaylistDatabase::announceTrackChanged(int deck, const QString& path) {
  dj::control_value action;
  action.text = path;
  action.payload = 0;
  emit send_ui_action(dj::UI_database, deck, action);
}

void YPlaylistDatabase::received_audio_property_changed(dj::AUDIOEnum state, int deck,
                                                        QVariant value) {
  // The request's id is one the enumeration leaves free: not a case.
  if (state == kAutomixAdvance) {
    nextAutomixTrack();
    return;
  }
  switch (state) {
    case dj::AUDIO_CUE_SET:
    case dj::AUDIO_CUE_DELETED:
      if (holds<dj::AudioCue>(value))
        storeTrackCue(value.value<dj::AudioCue>(), state == dj::AUDIO_CUE_DELETED);
      return;
    case dj::AUDIO_MEDIA_INFO:
      if (holds<dj::AudioMediaInfo>(value)) {
        const auto info = value.value<dj::AudioMediaInfo>();
        applyDeckMediaInfo(info.path, info.bpm, -1);
        if (!info.path.isEmpty()) announceTrackChanged(deck, info.path);
      }
      return;
    case dj::AUDIO_BPM_RESULTS:
      if (holds<dj::AUDIOBPMResults>(value)) {
        const auto results = value.value<dj::AUDIOBPMResults>();
        applyBeatGrid(results);
        if (!results.path.isEmpty()) announceTrackChanged(deck, results.path);
      }
      return;
    case dj::AUDIO_MEDIA_INFO_REPLY:
      if (holds<dj::AudioMediaInfo>(value)) copyMediaInfo(value.value<dj::AudioMediaInfo>());
      return;
    case dj::AUDIO_RECORDER_STATE:
      if (holds<dj::AudioRecord>(value)) {
        const auto record = value.value<dj::AudioRecord>();
        if (record.recording == 0 && !record.path.isEmpty()) addRecording(record.path);
      }
      return;
    default:
      return;
  }
}

void YPlaylistDatabase::storeTrackCue(const dj::AudioCue& cue, bool remove) {
  if (cue.key.isEmpty()) return;
  TrackPtr track;
  {
    QMutexLocker lock(&m_databaseMutex);
    track = getTrack(cue.key);
    if (!track) return;
    if (remove) {
      track->removeCue(cue.index);
    } else {
      track->setCue(cue);
    }
  }
  saveTracks({track});
}

void YPlaylistDatabase::applyDeckMediaInfo(const QString& path, float bpm, int key) {
  if (path.isEmpty()) return;
  TrackPtr track;
  bool changed = false;
  {
    QMutexLocker lock(&m_databaseMutex);
    track = getTrack(path);
    if (!track) return;
    const auto set = [&](TrackColumn column, const QString& text) {
      if (track->text(column) == text) return;
      track->setText(column, text);
      changed = true;
    };
    if (bpm > -1.0f) set(ColumnBpm, numberText(bpm));
    if (key >= 0) set(ColumnKey, QString::number(key));
    track->updateAnalysed();
  }
  insertTrack(path, track);
  // Saved as an edit in the browser is: a deck's report of what it already
  // knew writes nothing.
  if (changed) saveTracks({track});
}

void YPlaylistDatabase::applyBeatGrid(const dj::AUDIOBPMResults& results) {
  if (results.path.isEmpty()) return;
  TrackPtr track;
  {
    QMutexLocker lock(&m_databaseMutex);
    track = getTrack(results.path);
    if (!track) return;
    QVector<double> times;
    times.reserve(results.beats.size());
    for (const dj::AUDIOBeatInfo& beat : results.beats) times << beat.time;
    track->setBeats(times);
    {
      QMutexLocker record(&track->mutex);
      track->timeSignature = results.timeSignature;
      track->bpmOffset = results.gridOffset;
    }
    track->updateAnalysed();
  }
  insertTrack(results.path, track);
  saveTracks({track});
}

void YPlaylistDatabase::copyMediaInfo(const dj::AudioMediaInfo& info) {
  if (info.path.isEmpty()) return;
  QMutexLocker lock(&m_databaseMutex);
  const TrackPtr track = getTrack(info.path);
  if (!track) return;
  track->setText(ColumnArtist, info.artist);
  track->setText(ColumnTitle, info.title);
  track->setText(ColumnAlbum, info.album);
  track->setText(ColumnGenre, info.genre);
  track->setText(ColumnYear, info.year);
  track->setText(ColumnComment, info.comment);
  track->setText(ColumnTracknumber, info.trackNumber);
  track->setText(ColumnComposer, info.composer);
  track->setText(ColumnAlbumArtist, info.albumArtist);
  track->setText(ColumnBpm, numberText(info.bpm));
  track->setText(ColumnLength, numberText(info.lengthSeconds));
  track->setText(ColumnBitrate, numberText(info.bitrate));
}

void YPlaylistDatabase::addRecording(const QString& path) {
  TrackPtr track = getTrack(path);
  if (!track) {
    track = TrackPtr::create(QFileInfo(path), false, true);
    // Cached, so that the tag read below gives this record its length.
    insertTrack(path, track);
  }
  readTrackInfos({path}, false);
  saveTracks({track});
}

void YPlaylistDatabase::markTrackPlayed(const QString& path) {
  TrackPtr track;
  {
    QMutexLocker lock(&m_databaseMutex);
    track = getTrack(path);
    if (!track) return;
    const int count = track->text(ColumnPlayCount).toInt();
    const QString now = QDateTime::currentDateTime().toString(Qt::TextDate);
    if (count == 0) track->setText(ColumnFirstPlayed, now);
    track->setText(ColumnLastPlayed, now);
    track->parseDates();
    track->setText(ColumnPlayCount, QString::number(count + 1));
    insertTrack(path, track);
  }
  // The night's history is kept as it is played, not at the quit.
  saveTracks({track});
}

void YPlaylistDatabase::correctTrackLength(const QString& path, double seconds) {
  if (!(seconds > 0.0)) return;
  const TrackPtr track = getTrack(path);
  if (!track) return;
  const QString text = QString::number(seconds, 'g', 6);
  {
    QMutexLocker lock(&m_databaseMutex);
    if (track->text(ColumnLength) == text) return;
    track->setText(ColumnLength, text);
    QMutexLocker record(&track->mutex);
    track->length_decoded = true;
  }
  saveTracks({track});
  emit updateTracksTable(path, false);
}

void YPlaylistDatabase::addLoopCapture(const QString& source, const QString& target, double startS,
                                       double endS) {
  const TrackPtr from = getTrack(source);
  if (!from || target.isEmpty() || !(endS > startS)) return;
  const Track::Texts texts = from->allTexts();
  QVector<QString> tags(TrackColumnCount);
  for (TrackColumn column : {ColumnTitle, ColumnAlbum, ColumnAlbumArtist, ColumnComposer,
                             ColumnYear, ColumnGenre, ColumnBpm})
    tags[column] = texts[column];
  tags[ColumnArtist] = texts[ColumnArtist] + " [Loop]";
  TrackTagIO().writeTrackTags(target, tags);

  if (containsTrack(target)) return;
  const auto track = TrackPtr::create(QFileInfo(target), false, false);
  for (int column = 0; column < TrackColumnCount; ++column) {
    if (!tags[column].isEmpty()) track->setText(TrackColumn(column), tags[column]);
  }
  track->setText(ColumnKey, texts[ColumnKey]);
  {
    QMutexLocker record(&from->mutex);
    const bool loaded = from->loaded;
    record.unlock();
    QMutexLocker mine(&track->mutex);
    track->loaded = loaded;
  }
  // The loop's grid: from the first source beat at or after the loop's
  // start (the one after beat number start / beat length on a grid from 0;
  // a grid with an offset may have it one earlier), shifted to the new
  // file's start, one beat length apart.
  const double bpm = from->bpm();
  if (bpm > 0.0) {
    const double beat = 60.0 / bpm;
    const QVector<double> sourceBeats = from->beats();
    qsizetype next = std::max<qsizetype>(0, qsizetype(startS / beat) - 1);
    while (next < sourceBeats.size() && sourceBeats[next] < startS) ++next;
    if (next < sourceBeats.size()) {
      QVector<double> beats;
      for (double t = sourceBeats[next] - startS; t < endS - startS; t += beat) beats << t;
      track->setBeats(beats);
    }
  }
  const QString path = track->absolutePath();
  insertTrack(path, track);
  saveTrack(track);
  insertSampleRow(path);
  // The sample list belongs to the GUI thread.
  QMetaObject::invokeMethod(
      this,
      [this, path] {
        if (!m_samplePaths.contains(path)) m_samplePaths.append(path);
      },
      Qt::QueuedConnection);
}

}  // namespace dj::dbase
