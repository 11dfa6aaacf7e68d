#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

namespace dj::tools {

// A 32-bit float WAV file written as it goes: the sizes in its header are
// filled in by finish().
class FloatWavFile {
 public:
  FloatWavFile(const QString& path, int rate, int channels);

  // False with errorString() when the file cannot be created.
  bool open();
  // False with errorString() when the file took not all of the frames
  // (framesWritten() says how many it holds); finish() then still makes it
  // a whole file of those.
  bool write(const float* samples, int64_t frames);
  bool finish();
  QString errorString() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }
  int64_t framesWritten() const { return m_frames; }

 private:
  bool writeHeader();

  QFile m_file;
  const int m_rate;
  const int m_channels;
  int64_t m_frames = 0;
  QString m_error;  // why a write failed, kept past the header's rewrite
};

}  // namespace dj::tools
