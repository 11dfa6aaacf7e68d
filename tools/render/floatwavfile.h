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
  bool write(const float* samples, int64_t frames);
  bool finish();
  QString errorString() const { return m_file.errorString(); }

 private:
  bool writeHeader();

  QFile m_file;
  const int m_rate;
  const int m_channels;
  int64_t m_frames = 0;
};

}  // namespace dj::tools
