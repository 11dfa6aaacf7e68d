#pragma once

#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
// settings from the engine thread. The window mutex guards the block slots,
// the window start and the read position; the decoder never holds it while
// it decodes. The prefetch has a mutex of its own that read() only tries.
class BassCircularBuffer : public QThread {
  Q_OBJECT

 public:
  static constexpr int64_t kBlockFrames = 65536;
  static constexpr int kBlockCount = 4;
  // The longest a read "with wait" waits for the decoder before it returns
  // short: a fraction of one device period, so the mixing thread never
  // stalls on a slow disk; the caller fades over what is missing.
  static constexpr std::chrono::milliseconds kReadWaitLimit{2};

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
  // copied. Without `wait` it never blocks: it returns 0 when the frames are
  // not decoded yet (and wakes the decoder) or when the decoder holds the
  // window at that moment. With `wait` it waits at most kReadWaitLimit for
  // the decoder and then returns what is decoded, possibly short or 0.
  // Called from the mixing thread.
  int64_t read(float* destination, int64_t frames, bool wait);

  // Moves the read position. A position within four blocks of the window
  // keeps the decoded blocks it shares with the new window; a position
  // farther away empties the window. It waits only for the decoder's short
  // bookkeeping, never for decoding. False when the file was refused or the
  // frame lies outside 0..totalFrames().
  bool seek(int64_t frame);

  // Whether the decoder has nothing left to do: every block of the window is
  // decoded (or lies past the end) and the loop-start buffer, when one is
  // asked for, is filled. An offline render waits for this before it lets
  // the mixing thread read, so what it reads never depends on the decoder's
  // timing. Not for the mixing thread: it takes the window's mutex.
  bool isSettled();

  // (Re)allocates the loop-start buffer for that many frames; 0 removes it.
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
  struct Block {
    std::unique_ptr<float[]> frames;  // kBlockFrames stereo frames
    bool needsData = true;
    int64_t number = -1;  // the track block it holds
  };

  // Window bookkeeping; each is called with the window mutex held.
  void moveWindowForward();
  void moveWindowBackward();
  void placeWindowAt(int64_t frame);
  bool blocksReady(int first, int last) const;
  int64_t copyFromWindow(float* destination, int64_t position, int64_t frames) const;

  // Decoder steps.
  void decodePrefetch();
  void decodeBlocks();
  // Reads `frames` frames from `first` into `out` (stereo), seeking the
  // decoding handle when it stands elsewhere; false when that failed or the
  // handle delivered less. Sets *readFailed when the layer reported an error.
  bool decodeRange(int64_t first, int64_t frames, float* out, bool* readFailed);
  void reportIfFileGone();

  // Wakes the decoder; the real-time form never blocks.
  void wakeDecoder();
  void nudgeDecoder();

  const QString m_path;
  uint32_t m_handle = 0;
  QString m_errorText;
  int m_sampleRate = 44100;
  int m_channels = 2;
  int64_t m_totalFrames = 0;

  // Guarded by m_windowMutex.
  std::mutex m_windowMutex;
  std::condition_variable m_blockFilled;  // a block was swapped in
  std::array<Block, kBlockCount> m_blocks;
  int64_t m_windowStart = 0;
  // Moved under the window mutex, or by a read served from the prefetch
  // when no seek came in meanwhile.
  std::atomic<int64_t> m_readPosition{0};

  // Decoder-thread only.
  std::unique_ptr<float[]> m_spare;  // decoded into, then swapped with a block
  int64_t m_decoderFrame = -1;       // where the decoding handle stands, -1 unknown
  bool m_fileErrorSent = false;

  // Guarded by m_prefetchMutex.
  std::mutex m_prefetchMutex;
  std::vector<float> m_prefetch;  // stereo frames
  int64_t m_prefetchStart = 0;
  bool m_prefetchValid = false;
  int64_t m_prefetchHeld = 0;

  std::atomic<bool> m_stop{false};
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  std::atomic<bool> m_wakePending{false};
};

}  // namespace dj::audio
