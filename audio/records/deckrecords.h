#pragma once

// The records the decks, sampler pads, step sequencer and track analysis
// send. Plain values copied by value.

#include <QMetaType>
#include <QString>
#include <QVector>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace dj {

// One window of the waveform: the peak of each channel.
struct WaveformPeakPair {
  float left = 0.0f;
  float right = 0.0f;
};

// The loaded track's length and its waveform arrays (state value 4). The
// arrays are shared: copying the record shares them. They are written
// window by window by the peaks thread while the views read them.
struct AUDIOLength {
  double length = 0.0;                        // seconds
  std::shared_ptr<WaveformPeakPair[]> peaks;  // per 0.01 s window
  std::shared_ptr<float[]> maxima;            // per window: larger peak
  std::shared_ptr<std::uint32_t[]> colours;   // per window: ARGB
  int count = 0;                              // number of windows
  bool rescan = false;                        // re-sent after a theme change
  // The scan has completed: the arrays hold the whole track. A fresh load
  // and a rescan send false; a re-send of a scanned deck's state true.
  bool complete = false;
  QString path;
  bool operator==(const AUDIOLength&) const = default;

  // Zero-filled arrays for `windows` windows.
  static AUDIOLength withWindows(int windows);

  // The arrays a view reads while the analysis writes them: every write goes
  // through the stores and every read through the loads, relaxed atomic
  // accesses of one entry each (a view wants the latest value of an entry,
  // not an order between entries). `i` is 0 .. count - 1.
  float peakAt(int i) const {
    return std::atomic_ref<float>(maxima[i]).load(std::memory_order_relaxed);
  }
  std::uint32_t colourAt(int i) const {
    return std::atomic_ref<std::uint32_t>(colours[i]).load(std::memory_order_relaxed);
  }
  void storePeak(int i, float peak) const {
    std::atomic_ref<float>(maxima[i]).store(peak, std::memory_order_relaxed);
  }
  void storeColour(int i, std::uint32_t argb) const {
    std::atomic_ref<std::uint32_t>(colours[i]).store(argb, std::memory_order_relaxed);
  }
  // Zeroes the arrays through the stores, for a new analysis of the track.
  void clearArrays() const;
};

// A loop's state as the views show it (state value 50).
struct AUDIOLoop {
  double startSeconds = -1.0;
  double lengthSeconds = 0.0;
  double lengthBeats = 1.0;
  bool operator==(const AUDIOLoop&) const = default;
};

// A numbered cue point of a track (state values 6 and 8).
struct AudioCue {
  QString key;        // the file path of the track the cue belongs to
  int index = 0;      // the cue's number
  double time = 0.0;  // seconds
  qint64 frame = 0;   // sample frames of the track
  QString name;       // "Cue %1" for a new cue
  bool operator==(const AudioCue&) const = default;
};

// One beat of a grid.
struct AUDIOBeatInfo {
  double time = 0.0;          // seconds
  float bpm = 0.0f;           // tempo at that beat
  float trackerValue = 0.0f;  // second value from the tempo tracker
  bool operator==(const AUDIOBeatInfo&) const = default;
};

// A track's tempo and beat grid (state value 40). The grid is regular: only
// the first beat's time and bpm are used for grid arithmetic.
//
// Assignment copies every field but `flag`, which stays the target's (the
// flag belongs to the analysis request the target was made for); copying
// into a new record copies everything. Two results compare equal when bpm,
// gridOffset and the two tracker values are equal.
struct AUDIOBPMResults {
  double bpm = 90.0;
  double gridOffset = 0.0;  // sum of hand-made grid shifts, seconds
  QVector<AUDIOBeatInfo> beats;
  int timeSignature = -1;  // first tracker value
  int trackerValue = -1;   // second tracker value
  QString path;
  bool flag = false;

  AUDIOBPMResults() = default;
  AUDIOBPMResults(const AUDIOBPMResults&) = default;
  AUDIOBPMResults(AUDIOBPMResults&&) noexcept = default;
  AUDIOBPMResults& operator=(const AUDIOBPMResults& other);
  AUDIOBPMResults& operator=(AUDIOBPMResults&& other) noexcept;
  bool operator==(const AUDIOBPMResults& other) const;
};

// A key detection result (state value 25).
struct AUDIOKeyResults {
  int key = -1;           // key index, -1 when none
  float keyValue = 0.0f;  // second value reported by the detector
  float tuningHz = 0.0f;  // tuning pitch
  QString path;
  bool flag = false;  // the analysis request's flag
  bool operator==(const AUDIOKeyResults&) const = default;
};

// One knob of an effect as the views show it.
struct AUDIOEffectKnob {
  double position = 0.0;  // 0..32766
  double value = 0.0;
  double reserved = 0.0;
  bool operator==(const AUDIOEffectKnob&) const = default;
};

struct AUDIOEffectDescriptor {
  static constexpr int kKnobs = 6;
  int id = 0;
  QString name;
  bool active = false;
  std::array<AUDIOEffectKnob, kKnobs> knobs{};
  bool operator==(const AUDIOEffectDescriptor&) const = default;
};

// An effect bank's list (state value 44, channel bank + 1).
struct AUDIOEffects {
  QVector<AUDIOEffectDescriptor> effects;  // in entry order
  QVector<int> order;                      // the bank's order vector
  int selected = 0;
  bool operator==(const AUDIOEffects&) const = default;
};

// The two effect banks' levels and activation of one deck (99, 100).
struct AUDIOEffectBankActivationStatus {
  std::array<float, 2> level{};
  std::array<bool, 2> active{};
  bool operator==(const AUDIOEffectBankActivationStatus&) const = default;
};

// One sampler pad as the pad list shows it.
struct AUDIOSampleInfo {
  int pad = 1;    // 1..4
  QString title;  // "<not loaded>" when the pad has none
  QString file;
  double length = 0.0;     // seconds
  double volume = 0.0;     // 0..32766
  double rawVolume = 0.0;  // 0..100
  double reserved = 0.0;
  bool loop = false;
  bool playing = false;
  bool recording = false;
  bool operator==(const AUDIOSampleInfo&) const = default;
};

// The pad list of one deck (state value 45).
struct AUDIOSamples {
  QVector<AUDIOSampleInfo> entries;  // ascending pad number
  int selected = 1;
  bool operator==(const AUDIOSamples&) const = default;
};

// The pattern of one step-sequencer row: 16 steps, step 1 first.
struct AUDIOArrangerSampleConfig {
  static constexpr int kSteps = 16;
  std::array<bool, kSteps> steps{};
  bool operator==(const AUDIOArrangerSampleConfig&) const = default;
};

namespace audio {

// One file queued for analysis.
struct AnalyzeRequest {
  QString path;            // the identity of the request
  int kind = 0;            // 3 puts the request at the front of the queue
  int id = 0;              // sent as the integer of every signal about it
  bool flag = false;       // copied into the results
  float tempoHint = 0.0f;  // BPM; above 0 it guides the beat tracker
  bool operator==(const AnalyzeRequest&) const = default;
};

}  // namespace audio
}  // namespace dj

Q_DECLARE_METATYPE(dj::AUDIOLength)
Q_DECLARE_METATYPE(dj::AUDIOLoop)
Q_DECLARE_METATYPE(dj::AudioCue)
Q_DECLARE_METATYPE(dj::AUDIOBPMResults)
Q_DECLARE_METATYPE(dj::AUDIOKeyResults)
Q_DECLARE_METATYPE(dj::AUDIOEffects)
Q_DECLARE_METATYPE(dj::AUDIOEffectBankActivationStatus)
Q_DECLARE_METATYPE(dj::AUDIOSamples)
Q_DECLARE_METATYPE(dj::AUDIOArrangerSampleConfig)
Q_DECLARE_METATYPE(dj::audio::AnalyzeRequest)
