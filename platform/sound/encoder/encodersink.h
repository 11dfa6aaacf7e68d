#pragma once

#include <cstddef>
#include <cstdint>

namespace dj::snd::encodermodule {

// Where an encoder's bytes go. Only the encoder's writer thread calls it.
class EncoderSink {
 public:
  virtual ~EncoderSink() = default;
  // Writes audio bytes (whole frames); false when the sink failed for good.
  virtual bool write(const uint8_t* data, size_t bytes) = 0;
  // Finishes (patches headers, waits for a process); false on failure.
  virtual bool finish() = 0;
  // Bytes written out so far (headers included).
  virtual uint64_t bytesOut() const = 0;
  // The system's error number a failed write ended with (ENOSPC for a full
  // disk); 0 when none is known.
  virtual int error() const { return 0; }
  // For the log, what a write (or with `finishing`, the finish) that does
  // not return is waiting on. Any thread.
  virtual const char* stall(bool /*finishing*/) const { return "it did not answer"; }
};

}  // namespace dj::snd::encodermodule
