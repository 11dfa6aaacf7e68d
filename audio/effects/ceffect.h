#pragma once

#include "platform/realtime/nonblocking.h"

namespace dj::audio {

// The small base of the processors of our own (not kit-backed) filters: an
// id and an enabled flag. process() works on interleaved frames.
class CEffect {
 public:
  explicit CEffect(int id) : m_id(id) {}
  virtual ~CEffect();
  CEffect(const CEffect&) = delete;
  CEffect& operator=(const CEffect&) = delete;

  // Nothing shows it; kept for the processors' common shape.
  virtual void showInformation() {}
  virtual void enable() noexcept DJ_NONBLOCKING { m_enabled = true; }
  virtual void disable() noexcept DJ_NONBLOCKING { m_enabled = false; }
  virtual void init() noexcept DJ_NONBLOCKING {}
  // Processes `count` frames in place; the third argument is unused.
  virtual void process(float* frames, int count, int) noexcept DJ_NONBLOCKING = 0;
  virtual void setParam(int id, int value) noexcept DJ_NONBLOCKING {
    (void)id;
    (void)value;
  }

  int id() const { return m_id; }
  bool isEnabled() const noexcept DJ_NONBLOCKING { return m_enabled; }

 protected:
  bool m_enabled = false;

 private:
  int m_id;
};

}  // namespace dj::audio
