// The deck's sampler pads and its step sequencer.

#include <QDir>
#include <algorithm>
#include <cmath>

#include "app/folders.h"
#include "app/settingsmanager.h"
#include "audio/deck/basssample3.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/bassrecordstream.h"
#include "audio/records/librarylink.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

// Pads are numbered from 1 to this count; the number is the key in m_pads and part of the settings
// key.
constexpr int kPadCount = 4;
// The stored volume's scale: 0..1 maps onto 0..kVolumeScale.
constexpr double kVolumeScale = 32766.0;

// Deck 1, pad 3 gives "sample1-3". Stored pads are found by this text, so changing its form loses
// them.
QString padKey(int deck, int pad) {
  return QStringLiteral("%1%2-%3").arg(QStringLiteral("sample")).arg(deck).arg(pad);
}

// The factory sound a pad starts with when nothing is stored for it.
QString defaultPadFile(int pad) {
  // Pads 1 to 3 take the second to fourth name, and pad 4 wraps round to the first, Ride.mp3.
  static const char* const kNames[] = {"Ride.mp3", "HitHat.mp3", "Snare.mp3", "Kick.mp3"};
  return common::samples_folder() + QLatin1Char('/') + QLatin1String(kNames[pad % 4]);
}

// A stored volume: a whole number of the stored scale; anything else, or
// a value out of range, is brought back into it.
float storedVolume(const QString& text) {
  // A missing or unreadable volume becomes one half. The check for a finite number is needed
  // because text such as "nan" converts without an error. "16383" gives 0.5, "40000" is held at
  // 1.0 and "-5" at 0.
  if (text.isEmpty()) return 0.5f;
  bool ok = false;
  const double stored = text.toDouble(&ok);
  if (!ok || !std::isfinite(stored)) return 0.5f;
  return float(std::clamp(std::trunc(stored), 0.0, kVolumeScale) / kVolumeScale);
}

// The file a pad opens: the stored one, else its factory sound.
QString padFile(const QMap<QString, QString>& stored, int pad) {
  const QString file = stored.value(QStringLiteral("file"));
  return file.isEmpty() ? defaultPadFile(pad) : file;
}

}  // namespace

// Decodes the sounds that createSamplers() and the sequencer are going to want and returns them
// behind an untyped pointer. That pointer shares ownership of each decoded sound, so the caller
// has to hold on to it for as long as they should stay in memory.
std::shared_ptr<void> BassStream::prepareStart(int) const {
  settings_manager* settings = settings_manager::instance();
  auto kept = std::make_shared<std::vector<std::shared_ptr<const DecodedSound>>>();
  const auto decode = [&kept](const QString& file) {
    std::shared_ptr<const DecodedSound> sound = BassSample3::decodeAhead(file);
    if (sound) kept->push_back(std::move(sound));
    return sound != nullptr;
  };
  // Picks the files with the same padFile() as createSamplers(), so both arrive at the same sounds
  // as long as the settings do not change in between.
  for (int number = 1; number <= kPadCount; ++number)
    decode(padFile(settings->values(Settings_Audio, padKey(m_deckNumber, number)), number));
  // The sequencer's rows take the first sounds of their folder that open.
  int rows = 0;
  for (const QString& file : ArrangerDeck::defaultSampleFiles()) {
    // Counts the files that opened, not those tried, so a broken file does not use up a row.
    if (rows == ArrangerDeck::kRows) break;
    if (decode(file)) ++rows;
  }
  return kept;
}

void BassStream::setLibraryLink(LibraryLink* link) {
  // A null link is replaced before it is stored. Existing pads get the link now, later ones from
  // createSamplers().
  m_library = link ? link : LibraryLink::none();
  for (BassSample3* pad : std::as_const(m_pads)) pad->setLibraryLink(m_library);
}

void BassStream::padTrackChanged(const QString& path) {
  for (BassSample3* pad : std::as_const(m_pads)) pad->trackChanged(path);
}

// Null for a number without a pad, which is why the methods below that look one up test the result
// first.
BassSample3* BassStream::pad(int number) const { return m_pads.value(number); }

void BassStream::createSamplers() {
  // Recordings have to end while their pads still exist, since the pad holds the encoder that the
  // recorder must stop. Their files are thrown away.
  for (BassSample3* pad : std::as_const(m_pads)) finishPadRecording(pad, true);
  qDeleteAll(m_pads);
  m_pads.clear();

  settings_manager* settings = settings_manager::instance();
  const QString count = QStringLiteral("samples-num");
  if (settings->value(Settings_Audio, count) != QLatin1String("4"))
    settings->setValue(Settings_Audio, count, QStringLiteral("4"));

  for (int number = 1; number <= kPadCount; ++number) {
    const QMap<QString, QString> stored = settings->values(Settings_Audio, padKey(m_deckNumber, number));
    bool loopOk = false;
    const bool loop = stored.value(QStringLiteral("loop")).toInt(&loopOk) != 0 && loopOk;
    const float volume = storedVolume(stored.value(QStringLiteral("volume")));
    const QString file = padFile(stored, number);

    // No parent is passed; the pads are freed through m_pads by the qDeleteAll() above.
    auto* pad = new BassSample3(number, m_deckNumber);
    pad->setLibraryLink(m_library);
    pad->setReportTarget(reportAddress());
    // Connected before the file is opened, so that a report or an error raised while opening
    // already reaches the deck's own signals.
    connect(pad, &BassSample3::sample_property_changed, this,
            &BassStream::stream_property_changed);
    connect(pad, &BassSample3::sample_error, this, &BassStream::stream_error);
    connect(&m_tempoProvider, &TempoProvider::beatSignal, pad,
            &BassSample3::receiveBeatFromTrack);
    // A new pad starts with the deck's present grid and speed; later speed changes reach it
    // through setPitch().
    pad->setBeatInfo(m_bpmResults);
    pad->setTempoFactor(float(getSpeedRatio()));
    pad->plugToMixer(m_mixer);
    m_pads.insert(number, pad);
    // Without a sound layer (a start that found none) the pads stay empty.
    if (snd::api().core) pad->open(file, false);
    pad->setVolume(volume);
    pad->setLoop(loop);
  }
}

void BassStream::saveSamplerSettings() {
  settings_manager* settings = settings_manager::instance();
  for (auto it = m_pads.cbegin(); it != m_pads.cend(); ++it) {
    const BassSample3* pad = it.value();
    QMap<QString, QString> map;
    map.insert(QStringLiteral("file"), pad->file());
    // The counterpart of storedVolume(). 0.5 is written as 16383 and reads back as 0.5; 0.3 is cut
    // to 9829 and returns as about 0.29998.
    map.insert(QStringLiteral("volume"),
               QString::number(int(double(pad->volume()) * kVolumeScale)));
    map.insert(QStringLiteral("loop"), pad->isLoop() ? QStringLiteral("1") : QStringLiteral("0"));
    settings->setValues(Settings_Audio, padKey(m_deckNumber, it.key()), map);
  }
}

void BassStream::sendSamplesList(int selectedPad) {
  // Remembered even when there are no pads to list, so that refreshes sent after a stop or a
  // recording keep the same selection.
  m_listedPad = selectedPad;
  if (m_pads.isEmpty()) return;
  AUDIOSamples list;
  list.selected = selectedPad;
  for (auto it = m_pads.cbegin(); it != m_pads.cend(); ++it) {
    const BassSample3* pad = it.value();
    AUDIOSampleInfo info;
    info.pad = it.key();
    info.title = pad->isLoaded() ? pad->title() : QStringLiteral("<not loaded>");
    info.file = pad->file();
    info.length = pad->isLoaded() ? pad->length() : 0.0;
    // The same volume on two scales: a pad at 0.5 reports 16383 here and 50 in rawVolume.
    info.volume = double(pad->volume()) * kVolumeScale;
    info.rawVolume = double(pad->volume()) * 100.0;
    info.loop = pad->isLoop();
    info.playing = pad->isPlaying();
    info.recording = pad->isRecording();
    list.entries.append(info);
  }
  emit stream_property_changed(AUDIO_SAMPLER_LIST, m_deckNumber, QVariant::fromValue(list));
}

void BassStream::sendSamplerLengths() {
  for (BassSample3* pad : std::as_const(m_pads)) pad->sendLength();
}

double BassStream::getSamplePosition(int pad) {
  BassSample3* sample = m_pads.value(pad);
  return sample ? sample->position() : -1.0;
}

bool BassStream::isSamplePlaying(int pad) {
  BassSample3* sample = m_pads.value(pad);
  return sample && sample->isPlaying();
}

void BassStream::restartSample(int pad) {
  if (BassSample3* sample = m_pads.value(pad)) sample->restart();
}

void BassStream::loadSample(int pad, const QString& path) {
  BassSample3* sample = m_pads.value(pad);
  if (!sample) return;
  // A recording still running is dropped first. Left alone, its normal end would open the recorded
  // file over the one loaded here.
  finishPadRecording(sample, true);
  sample->open(path, false);
}

void BassStream::toggleSamplePlay(int pad) {
  BassSample3* sample = m_pads.value(pad);
  if (!sample || !sample->isLoaded()) return;
  if (sample->isPlaying())
    sample->stop();
  else
    sample->play();
}

void BassStream::stopSample(int pad) {
  BassSample3* sample = m_pads.value(pad);
  if (sample && sample->isLoaded() && sample->isPlaying()) sample->stop();
}

void BassStream::stopAllSamples() {
  for (BassSample3* pad : std::as_const(m_pads)) {
    if (pad->isPlaying()) pad->stop();
  }
  // One list after all pads have stopped, instead of one for each pad.
  sendSamplesList(m_listedPad);
}

void BassStream::toggleSampleLoop(int pad) {
  BassSample3* sample = m_pads.value(pad);
  if (sample && sample->isLoaded()) sample->setLoop(!sample->isLoop());
}

void BassStream::toggleSampleRecord(int pad) {
  BassSample3* sample = m_pads.value(pad);
  if (!sample) return;
  if (sample->isRecording()) {
    finishPadRecording(sample, false);
  } else {
    startPadRecording(sample);
  }
  // Sent whether or not the recording could start, so the views show the state the pad is really
  // in.
  sendSamplesList(m_listedPad);
}

void BassStream::stopSampleRecord(int pad) {
  BassSample3* sample = m_pads.value(pad);
  if (!sample || !sample->isRecording()) return;
  finishPadRecording(sample, false);
  sendSamplesList(m_listedPad);
}

bool BassStream::startPadRecording(BassSample3* pad) {
  if (!m_recorder || !m_mixer || pad->isRecording()) return false;
  // The pad plays into the same mixer that is about to be recorded, so it has to be quiet first.
  if (pad->isPlaying()) pad->stop();
  pad->discardRecordingFile();
  const BassRecordStream::PadRecording recording =
      m_recorder->recordSampleStart(m_deckNumber, pad->padNumber(), m_mixer);
  // Without an encoder the pad does not enter its recording state, so there is nothing to undo
  // here.
  if (!recording.encoder) return false;
  pad->beginRecording(recording.path, recording.encoder);
  pad->received_timer_start(m_deckNumber, BassRecordStream::kPadRecordMs);
  return true;
}

int BassStream::finishPadRecording(BassSample3* pad, bool discard) {
  // Returns 1 when nothing is being recorded, so callers can use it as a plain precaution before
  // replacing or deleting a pad.
  if (!pad->isRecording()) return 1;
  pad->received_timer_stop(m_deckNumber);
  // Only a deck with a recorder starts one.
  const int stopped = m_recorder->recordSampleStop(pad->endRecording());
  if (discard) {
    pad->discardRecordingFile();
  } else {
    // Opened only after the recorder has been told to stop, because until then the encoder may
    // still be writing to the file.
    pad->open(pad->recordingPath(), true);
  }
  return stopped;
}

void BassStream::saveSample(int pad, const QString& name) {
  if (BassSample3* sample = m_pads.value(pad)) sample->save(name);
}

void BassStream::setSampleVolume(int pad, float volume) {
  if (BassSample3* sample = m_pads.value(pad)) sample->setVolume(volume);
}

void BassStream::captureLoopToSample(int pad, const QString& source, double start, double end) {
  BassSample3* sample = m_pads.value(pad);
  if (!sample) return;
  // As in loadSample(), a running recording must not come back later and replace what is captured
  // here.
  finishPadRecording(sample, true);
  sample->captureLoop(source, start, end);
}

double BassStream::sequencerPosition() { return m_arranger.position(); }

void BassStream::startSequencer() { m_arranger.start(); }

void BassStream::stopSequencer() { m_arranger.stop(); }

bool BassStream::isSequencerRunning() { return m_arranger.isRunning(); }

void BassStream::loadSequencerSample(int row, const QString& path) {
  // The arranger takes the path first and the row second, the reverse of this method.
  m_arranger.loadSample(path, row);
}

void BassStream::toggleSequencerStep(int row, int step) { m_arranger.toggleStep(row, step); }

void BassStream::setSequencerVolume(float volume) { m_arranger.setVolume(volume); }

void BassStream::sendSequencerState() { m_arranger.sendState(); }

}  // namespace dj::audio
