#pragma once

#include <QMutex>
#include <QObject>
#include <QVariant>
#include <atomic>
#include <cstdint>

#include "audio/engine/bassrecordthread.h"
#include "audio/records/audioenums.h"
#include "platform/realtime/nonblocking.h"

namespace dj::audio {

class AudioMixer;

// The master recorder: a hook on the master output's mixer, ahead of the
// master volume stage and the limiter, copies what the output plays (times
// the recording volume) into the pump thread's ring; the pump writes it to
// WAV or MP3 files. Lives in the GUI thread; the engine thread starts and
// stops it.
class BassRecordStream : public QObject {
  Q_OBJECT
 public:
  // The report the tap posts when the ring overflowed.
  static constexpr uint32_t kOverflowReport = 0x52454331;  // "REC1"
  static constexpr int kTapPriority = -1000;
  // The longest recording into a sampler pad.
  static constexpr int kPadRecordMs = 30000;

  // A recording into a sampler pad: the WAV file and the writer on the
  // deck's mixer; encoder 0 when it did not start.
  struct PadRecording {
    QString path;
    uint32_t encoder = 0;
  };

  explicit BassRecordStream(QObject* parent = nullptr);
  ~BassRecordStream() override;

  // The output it records; none without a master output.
  void setSource(AudioMixer* output);
  // Takes the tap off the source and stops a recording; the engine calls
  // it before it closes its outputs and when it goes. With
  // `finishInBackground` the encoder finishes the file on a thread of its
  // own (see BassRecordThread::stopRecording).
  void detachSource(bool finishInBackground = false);
  bool isThreadRunning() const { return m_thread.isRunning(); }
  bool hasSource() const {
    QMutexLocker lock(&m_mutex);
    return m_source != nullptr;
  }

  // False while recording, without a source, or when the first file does
  // not start (its error reported).
  bool startMixRecording();
  // See BassRecordThread::stopRecording.
  int stopMixRecording(bool finishInBackground = false);

  // Pad recordings (engine thread): a WAV writer on `channel` (the deck's
  // mixer) into the record folder, under a name no other recording has:
  // the time in milliseconds, the deck and the pad. The writer's hook only
  // queues on the mixing thread; its own thread writes the file.
  PadRecording recordSampleStart(int deck, int pad, uint32_t channel);
  // Stops the writer once everything it queued is written: 1 when the file
  // is complete.
  int recordSampleStop(uint32_t encoder);
  // "rec_<ms>_<deck>-<pad>.wav" in `folder`, " (2)", " (3)", ... before the
  // suffix while that file exists.
  static QString padRecordingPath(const QString& folder, qint64 msecs, int deck, int pad);

  void setRecordingVolume(float volume);
  float recordingVolume() const { return m_tap->volume.load(std::memory_order_relaxed); }

  // The engine's tick hands over the reports the tap posted.
  void receiveSoundReport(uint32_t kind);
  // Seconds of audio the recording has not written yet.
  double backlogSeconds() const { return m_thread.backlogSeconds(); }
  BassRecordThread* thread() { return &m_thread; }

 signals:
  void recorder_property_changed(DJErrorEnum category, int channel, QVariant value);
  void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);

 public slots:
  void received_recorder_thread_finished();

 private:
  static void tap(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length, void* user)
      DJ_NONBLOCKING;
  // With m_mutex held.
  void installTap();
  void removeTap();

  BassRecordThread m_thread;
  mutable QMutex m_mutex;  // source, tap, start and stop: engine and GUI threads
  AudioMixer* m_source = nullptr;
  uint32_t m_tapStream = 0;
  uint32_t m_tapHandle = 0;
  // What the tap reads, apart from the recorder: a render stalled inside
  // the tap past the wait that removed it keeps it until it returns.
  struct Tap {
    BassRecordThread::Intake* intake = nullptr;
    std::atomic<float> volume{1.0f};
    std::atomic<bool> overflowPosted{false};
    void* reporter = nullptr;  // the address the overflow report carries
  };
  RenderBlock<Tap> m_tap;
};

}  // namespace dj::audio
