#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <memory>
#include <vector>

#include "audio/deck/scannedranges.h"
#include "audio/records/audioenums.h"
#include "audio/records/audiopeak.h"
#include "audio/records/deckrecords.h"
#include "audio/records/waveformcolortable.h"

namespace dj::audio {

// Computes the waveform of a loaded track: for every 10 ms window the peak
// of each channel and a colour for how sharp (percussive) the sound is.
//
// It writes straight into the deck's shared waveform arrays and sends the
// same windows in chunks of up to 2000. The scan starts where the deck
// plays, follows the deck's seeks and fills the parts it skipped afterwards.
// Once a scan has covered the whole track, running the thread again only
// re-colours the stored windows with the current colour table, without
// decoding anything.
class BassDetectPeaksThread : public QThread {
  Q_OBJECT

 public:
  // Window length: the single-precision 0.01 s the deck counts windows with.
  static constexpr double kWindowSeconds = double(0.01f);

  // `waveform` carries the deck's shared arrays and their window count; the
  // thread writes into them and never past that count.
  BassDetectPeaksThread(const QString& path, int deck, const AUDIOLength& waveform);
  ~BassDetectPeaksThread() override;

  // Stops the scan after its current window and waits for the thread. The
  // stored roughness of an unfinished scan is dropped, so the next run
  // scans again from the start.
  void stopAndWait();
  // Whether a scan covered the whole track (the next run re-colours).
  bool isCompleted() const;

  // The scan pauses 1 ms every 10 windows so that it never competes with
  // playback; benchmarks and tools switch that off to measure the scan
  // itself. Set it before starting the thread.
  void setPacing(bool on) { m_pacing = on; }

  // The number of windows of a track of `seconds`.
  static int windowCount(double seconds);

 public slots:
  // The deck moved to `seconds`: scan from there next.
  void seek_recieved(double seconds);
  // Ends the scan after the current window.
  void stop_thread_recieved();

 signals:
  // AUDIO_WAVEFORM_START with the total windows when a scan or a
  // re-colouring starts, AUDIO_WAVEFORM_CHUNK with a dj::AudioPeak, and
  // AUDIO_WAVEFORM_DONE with 0 when a scan ends. The int is the deck.
  void peak_detected(AUDIOEnum id, int deck, QVariant value);
  // Never sent; kept for receivers that connect to it.
  void maxpeak_detected(AUDIOEnum id, int deck, QVariant value);

 protected:
  void run() override;

 private:
  void scan();
  void recolour();
  // Reads one window at the decoder's position and stores it.
  bool scanWindow();
  void storeColor(int index, float leftPeak, float roughness);
  // Moves the decoder to the current range and watches for its end.
  bool startRange();
  // Records the current range as scanned up to `end`, then goes on from
  // `request`; false when nothing is left (or the decoder failed).
  bool finishRange(qint64 end, qint64 request);
  void emitChunk();
  void pause(int windowsDone);
  void closeStream();

  static void onRangeEnd(quint32 sync, quint32 channel, quint32 data, void* user);
  static void onFileEnd(quint32 sync, quint32 channel, quint32 data, void* user);

  mutable QMutex m_mutex;  // guards m_completed
  const QString m_path;
  const int m_deck;
  AudioPeak m_chunk;

  std::atomic<bool> m_seekRequested{false};
  std::atomic<bool> m_rangeEnded{false};
  std::atomic<bool> m_fileEnded{false};
  std::atomic<double> m_seekSeconds{0.0};
  std::atomic<bool> m_stop{false};
  bool m_pacing = true;

  qint64 m_request = 0;     // bytes of the decoded float stream
  qint64 m_fileLength = 0;  // bytes
  quint32 m_stream = 0;
  quint32 m_frameBytes = 0;
  quint32 m_rate = 0;
  quint32 m_channels = 0;
  int m_framesPerWindow = 0;
  ScannedRanges m_ranges;
  ScannedRanges::Range m_current;

  const AUDIOLength m_waveform;    // shares the deck's arrays
  std::vector<float> m_roughness;  // per window; kept after a complete scan
  std::vector<float> m_buffer;
  WaveformColorTable m_table;
  int m_total = 0;     // windows of the track
  int m_writable = 0;  // windows both the track and the deck's arrays hold

  bool m_completed = false;
  bool m_everythingScanned = false;  // the current scan ran out of ranges
  int m_highestIndex = 0;
  quint32 m_rangeSync = 0;
  quint32 m_endSync = 0;
};

}  // namespace dj::audio
