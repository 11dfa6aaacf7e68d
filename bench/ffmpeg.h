#pragma once

// Sound files for a benchmark, made by the ffmpeg program: a run of it, and
// the source of 6:10 the crates are cut from.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace dj::bench {

// Runs ffmpeg quietly with `arguments`; false (and its words on stderr)
// when it could not run or failed.
inline bool ffmpeg(const QStringList& arguments) {
  QProcess run;
  run.start("ffmpeg", QStringList{"-v", "error", "-nostdin", "-y"} + arguments);
  if (!run.waitForFinished(300000) || run.exitStatus() != QProcess::NormalExit ||
      run.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg %s: %s\n", qPrintable(arguments.join(' ')),
                 run.readAllStandardError().constData());
    return false;
  }
  return true;
}

// The inputs and filter of 6:10 of pink noise under a slow sweep, in
// stereo at 44.1 kHz; the codec and the output follow them.
inline QStringList pinkSweepInputs() {
  const QStringList noise{"-f", "lavfi", "-i", "anoisesrc=d=370:c=pink:a=0.25:r=44100"};
  const QStringList sweep{"-f", "lavfi", "-i", "sine=f=220:d=370:r=44100"};
  return noise + sweep +
         QStringList{"-filter_complex", "[0][1]amix=inputs=2,aformat=channel_layouts=stereo"};
}

}  // namespace dj::bench
