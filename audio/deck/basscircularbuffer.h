#pragma once

#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/threadexit.h"
#include "platform/realtime/nonblocking.h"
#include "platform/system/wakeup.h"

namespace dj::audio {

// One deck's file, decoded on its own thread into a sliding window of four
// blocks of 65,536 frames around the read position, so the mixing thread can
// read any nearby frame, forwards or backwards, without waiting for the disk.
// A second, small buffer holds the frames at the active loop's start, so a
// loop can jump back without a gap even when its start lies outside the
// window.
//
// Every frame handed out is two 32-bit floats (left, right); mono files are
// widened by copying each sample into both channels.
//
// Threads: the decoder runs in run(); read() and seek() are called from the
// mixing thread (and seek() also from the engine thread); the prefetch
// settings from the engine thread. The reader's side never locks, waits or
// allocates: a seek only moves the read position and asks the decoder to
// follow, and a read copies what is decoded and comes back short at once
// when its frames are not. Every block slot and the prefetch publish what
// they hold through atomics; the decoder rewrites a slot only after it has
// withdrawn it and no read is inside it (each read marks the slot it copies
// from). The window itself is the decoder's: it moves it after the read
// position.
class BassCircularBuffer : public QThread {
  Q_OBJECT

 public:
  static constexpr int64_t kBlockFrames = 65536;
  static constexpr int kBlockCount = 4;
  // The sound layer's flags a deck opens its file with (the import's probe
  // opens files with them too).
  static const uint32_t kOpenFlags;

  // Opens the file and starts the decoder. When the file cannot be used,
  // handle() is 0 and errorText() says why; no thread is started then.
  explicit BassCircularBuffer(const QString& path, QObject* parent = nullptr);
  ~BassCircularBuffer() override;

  // The decoding handle of the sound layer; 0 when the file was refused.
  uint32_t handle() const { return m_handle; }
  // Empty, "Unsupported file format." or "Channels number not supported.".
  QString errorText() const { return m_errorText; }

  // 44100 when the file was refused.
  int sampleRate() const { return m_sampleRate; }
  int channels() const { return m_channels; }
  int64_t totalFrames() const { return m_totalFrames; }
  int64_t readPosition() const { return m_readPosition.load(std::memory_order_acquire); }
  bool isEnd() const { return readPosition() == m_totalFrames; }

  // Copies up to `frames` stereo frames (at most one block) from the read
  // position into `destination` and advances the position by what it
  // copied: the decoded frames from the position on, so fewer, or 0, when
  // the decoder has not got there yet (it is woken then), at the end of the
  // track, or when a seek came in during the copy. Never waits. Mixing
  // thread.
  int64_t read(float* destination, int64_t frames) DJ_NONBLOCKING;

  // Moves the read position and asks the decoder to follow: a position
  // within four blocks of the window keeps the decoded blocks it shares with
  // the new window; a position farther away empties the window. Never
  // waits. False when the file was refused or the frame lies outside
  // 0..totalFrames().
  bool seek(int64_t frame) DJ_NONBLOCKING;

  // Whether the decoder has nothing left to do: it has taken up every seek
  // and read, every block of its window is decoded (or lies past the end)
  // and the loop-start buffer, when one is asked for, is filled. An offline
  // render waits for this before it lets the mixing thread read, so what it
  // reads never depends on the decoder's timing.
  bool isSettled() const;

  // (Re)allocates the loop-start buffer for that many frames; 0 removes it.
  // Engine thread.
  void setPrefetchSize(int frames);
  // Asks the decoder to hold the frames from `frame` on in the loop-start
  // buffer; a read from there is served from it.
  void setPrefetchStart(int64_t frame);

 signals:
  // The file disappeared while playing; emitted once, from the decoder
  // thread, with "File <path> could not be read".
  void sendFileError(QString message);

 protected:
  void run() override;

 private:
  struct Slot {
    std::unique_ptr<float[]> frames;  // kBlockFrames stereo frames
    // The track block it holds, decoded; -1 while empty or being rewritten.
    std::atomic<int64_t> number{-1};
    std::atomic<int> readers{0};  // reads copying from it right now
  };

  // Reader helpers.
  int64_t readPrefetch(float* destination, int64_t position, int64_t frames) DJ_NONBLOCKING;
  Slot* enterBlock(int64_t number) DJ_NONBLOCKING;
  void request() DJ_NONBLOCKING;

  // Decoder steps.
  void followReader();
  void decodePrefetch();
  bool decodeBlocks();
  bool windowDecoded() const;
  bool wanted(int64_t number) const;
  Slot* slotFor(int64_t number);
  void withdraw(Slot& slot);
  // Reads `frames` frames from `first` into `out` (stereo), seeking the
  // decoding handle when it stands elsewhere; false when that failed or the
  // handle delivered less. Sets *readFailed when the layer reported an error.
  bool decodeRange(int64_t first, int64_t frames, float* out, bool* readFailed);
  void reportIfFileGone();

  const QString m_path;
  uint32_t m_handle = 0;
  QString m_errorText;
  int m_sampleRate = 44100;
  int m_channels = 2;
  int64_t m_totalFrames = 0;

  // The reader's side.
  std::atomic<int64_t> m_readPosition{0};
  std::atomic<int64_t> m_seekTarget{0};
  std::atomic<uint64_t> m_seeks{0};     // seeks made
  std::atomic<uint64_t> m_requests{0};  // seeks, and reads that found work
  platform::Wakeup m_wake;              // the engine thread's wake-up

  // The window: slots the decoder fills, readers copy from.
  std::array<Slot, kBlockCount> m_slots;
  std::atomic<int64_t> m_windowStart{0};  // frames; written by the decoder
  std::atomic<uint64_t> m_handled{0};     // the requests the decoder took up
  std::atomic<bool> m_windowDone{false};  // every block of the window decoded

  // Decoder-thread only.
  uint64_t m_seeksSeen = 0;
  int64_t m_decoderFrame = -1;  // where the decoding handle stands, -1 unknown
  bool m_fileErrorSent = false;

  // The loop start. The buffer and its settings change under the mutex,
  // which the decoder and the engine thread take and the reader never
  // does; the reader sees only the published range and marks its copy.
  std::mutex m_prefetchMutex;
  std::vector<float> m_prefetch;  // stereo frames
  int64_t m_prefetchWanted = 0;   // the start asked for
  bool m_prefetchValid = false;   // the decoder tried the start asked for
  std::atomic<int64_t> m_prefetchStart{0};
  std::atomic<int64_t> m_prefetchHeld{0};  // frames readable from m_prefetchStart
  std::atomic<int> m_prefetchReaders{0};
  std::atomic<bool> m_prefetchDone{true};

  std::atomic<bool> m_stop{false};
  common::ThreadExit m_exit;
};

}  // namespace dj::audio
