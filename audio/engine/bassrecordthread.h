#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/effects/renderguard.h"
#include "audio/records/audioenums.h"
#include "platform/realtime/nonblocking.h"

namespace dj::audio {

class AudioMixer;
class RecordRing;

// The master recording's pump: the mixing thread hands what the output
// plays to writeSamples, which only copies it into a lock-free ring; this
// thread empties the ring every 2 ms through a push stream and a splitter
// that picks the output's own channels, on which the encoder sits: the
// float WAV writer or an MP3 command encoder (`lame` by default). A
// recording is split into numbered files by size. A file that cannot start
// reports its error once and ends the recording; stopping writes out every
// frame the ring still holds before the encoder stops.
class BassRecordThread : public QThread {
  Q_OBJECT
 public:
  static constexpr double kDefaultSplitUnits = 4194303.0;  // units of 1024 bytes
  static constexpr double kRingSeconds = 10.0;
  static constexpr int kPumpMs = 2;
  static constexpr uint32_t kReadBytes = 8192;
  // The WAV writer starts its own continuation file past 4 GiB; a split
  // below that keeps every part of a recording in its numbered file.
  static constexpr double kLargestWavFile = 4294901760.0;

  // What one recording uses, read when it starts.
  struct Options {
    double splitBytes = kDefaultSplitUnits * 1024.0;
    QString directory;
    QString fileName;  // as stored, before its extension is corrected
    int format = 0;    // 1 MP3, anything else WAV
    QString encoder;   // "record-encoder" as stored
    QString bitrate;   // "record-bitrate" as stored
  };

  explicit BassRecordThread(QObject* parent = nullptr);
  ~BassRecordThread() override;

  // The options a recording starting now uses: the record page's published
  // values once it has published them, else the settings store's keys, each
  // with its default.
  static Options readOptions();
  // A split size (units of 1024 bytes) as stored: 0, negative, not a
  // number or beyond any disk gives the default.
  static double splitUnits(const QString& stored);
  // The file name with its extension for the format: its last suffix
  // replaced by "mp3" (1) or "wav" (0), or appended when it has none; other
  // formats leave it. A "/" in the name becomes "_", so it stays a name.
  static QString adjustFileName(const QString& name, int format);
  // The file of part `counter`: folder, the time, the counter, the name's
  // part before its first dot and its last suffix; " (2)", " (3)", ...
  // before the suffix while that file exists.
  static QString partPath(const QString& folder, const QString& adjustedName, const QDateTime& time,
                          int counter);
  // Where the recording names take their time from; null puts back the
  // system's local time. A test seam.
  static void setClock(std::function<QDateTime()> clock);
  static QDateTime now();

  // Engine thread. Makes the ring for the source's rate and channels,
  // starts the first file and the pump. False (with the error reported
  // once) when the first file cannot start.
  bool beginRecording(AudioMixer* source, const Options& options);
  // Stops taking audio, waits for the pump to write out what the ring
  // holds and stops the encoder. Nothing when the pump has ended already.
  // With `finishInBackground` the wait ends once the ring is in the
  // encoder's queue: the encoder writes out its queue and finishes the file
  // on a thread of its own (a lost output's end, and the engine's own at
  // the quit: neither must wait behind a write that blocks).
  void stopRecording(bool finishInBackground = false);
  // Starts the next file on the splitter; false after reporting why not.
  bool switchToNewFile();

  // Mixing thread: `bytes` bytes of the output's floats times `gain`. 0 when
  // taken (or when no recording takes audio), -1 for no data, -3 when the
  // ring has no room for all of them (nothing is taken).
  int writeSamples(const float* data, uint32_t bytes, float gain) noexcept DJ_NONBLOCKING;

  // What writeSamples reads and writes, apart from the thread: a render
  // stalled inside the tap past the wait that removed it keeps it (and the
  // ring it last saw) until it returns.
  struct Intake {
    Intake();
    ~Intake();
    int write(const float* data, uint32_t bytes, float gain) noexcept DJ_NONBLOCKING;
    std::atomic<bool> accepting{false};   // the tap may write
    std::atomic<bool> overflowed{false};  // mixing thread only, reset at the start
    std::unique_ptr<RecordRing> ring;
  };
  Intake* intake() const { return m_intake.get(); }

  QString currentFile() const;
  // Seconds of audio waiting in the ring and in the encoder's queue.
  double backlogSeconds() const;
  // Holds the pump while on, as a stalled disk would: a test seam.
  void holdPump(bool on) { m_hold.store(on); }

 signals:
  void recorder_property_changed(DJErrorEnum category, int channel, QVariant value);
  void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);

 protected:
  void run() override;

 private:
  bool pump(bool draining);
  // Reported once, in the log too; `detail` (the file, the system's
  // reason) is for the log only.
  // Stopped: the recording ran and stopped by itself, which is a notice.
  void reportError(const QString& message, const QString& detail = QString(), bool stopped = false);
  void reportStoppedEncoder(uint32_t encoder);
  void releaseChannels();

  mutable QMutex m_mutex;  // currentFile, for readers on other threads
  std::atomic<bool> m_stopRequested{false};
  std::atomic<bool> m_finishInBackground{false};  // see stopRecording
  std::atomic<bool> m_hold{false};
  std::atomic<bool> m_finished{true};
  RenderBlock<Intake> m_intake;
  std::vector<float> m_transfer;
  std::vector<float> m_block;
  Options m_options;
  QString m_adjustedName;
  double m_splitBytes = 0.0;
  std::atomic<uint32_t> m_encoder{0};
  uint32_t m_pushStream = 0;
  uint32_t m_splitStream = 0;
  int m_fileCounter = 0;
  uint64_t m_fileFrames = 0;  // frames handed to the current file
  uint32_t m_rate = 0;
  uint32_t m_sourceChannels = 0;
  uint32_t m_fileChannels = 0;
  bool m_failed = false;
  QString m_currentFile;
};

}  // namespace dj::audio
