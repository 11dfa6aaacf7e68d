// analyze: tempo, first beat, key and loudness of audio files, as the
// program's analysis thread finds them. One tab-separated line per file:
//
//   path  BPM  first beat (s)  key index  key name  loudness (LUFS)  seconds
//
// "-" stands for a value the analysis did not find. A file that fails gives
// "path<TAB>error: reason" and the tool goes on with the next one; the exit
// status is 1 when any file failed. A file of more than two channels is
// refused with the message a deck gives for it.
//
//   analyze FILE...

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include "audio/deck/bassdetectbpmthread.h"
#include "platform/dsp/keydetector.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"

namespace {

struct Outcome {
  dj::AudioAnalyzeData report;
  dj::AUDIOBPMResults bpm;
  dj::AUDIOKeyResults key;
  double seconds = 0.0;
};

Outcome analyse(const QString& path) {
  using dj::audio::BassDetectBPMThread;
  Outcome outcome;
  BassDetectBPMThread thread({dj::audio::AnalyzeRequest{path, 0, 1, false, 0.0f}});
  // Stored in the analysis thread; read once it has finished.
  QObject::connect(
      &thread, &BassDetectBPMThread::analyze_message, &thread,
      [&](dj::AUDIOEnum, int, const QVariant& v) {
        const auto data = v.value<dj::AudioAnalyzeData>();
        if (data.status != 1) outcome.report = data;
      },
      Qt::DirectConnection);
  QObject::connect(
      &thread, &BassDetectBPMThread::bpm_results, &thread,
      [&](dj::AUDIOEnum, int, const QVariant& v) { outcome.bpm = v.value<dj::AUDIOBPMResults>(); },
      Qt::DirectConnection);
  QObject::connect(
      &thread, &BassDetectBPMThread::key_results, &thread,
      [&](dj::AUDIOEnum, int, const QVariant& v) { outcome.key = v.value<dj::AUDIOKeyResults>(); },
      Qt::DirectConnection);
  QElapsedTimer timer;
  timer.start();
  thread.start();
  thread.wait();
  outcome.seconds = timer.nsecsElapsed() / 1e9;
  return outcome;
}

// The file's channel count as the decoder sees it; 0 when it cannot open it.
int channelCount(const QString& path) {
  const snd_core_api& core = dj::snd::core();
  const uint32_t h = core.streamCreateFile(path.toUtf8().constData(), 0, 0, SND_STREAM_DECODE);
  if (h == 0) return 0;
  snd_channel_info info{};
  const bool ok = core.channelGetInfo(h, &info);
  core.streamFree(h);
  return ok ? static_cast<int>(info.chans) : 0;
}

// Why a file failed: what the decoder says about it.
QString reason(const QString& path) {
  const snd_core_api& core = dj::snd::core();
  const uint32_t h = core.streamCreateFile(path.toUtf8().constData(), 0, 0,
                                           SND_STREAM_DECODE | SND_STREAM_PRESCAN);
  if (h != 0) {
    core.streamFree(h);
    return "the file could not be read to its end";
  }
  switch (core.errorGetCode()) {
    case SND_ERROR_FILEOPEN:
      return "cannot open the file";
    case SND_ERROR_EMPTY:
      return "the file is empty";
    case SND_ERROR_FILEFORM:
      return "not an audio file, or a damaged one";
    case SND_ERROR_CODEC:
      return "no decoder for this format";
    default:
      return QString("the decoder refused it (error %1)").arg(core.errorGetCode());
  }
}

QString number(double value, int decimals, bool present) {
  return present ? QString::number(value, 'f', decimals) : QString("-");
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  if (!dj::snd::bindLinkedModules()) {
    std::fprintf(stderr, "sound modules failed to initialise\n");
    return 1;
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const QString given = QString::fromLocal8Bit(argv[i]);
    const QString path = QFileInfo(given).absoluteFilePath();
    QString line;
    if (channelCount(path) > 2) {
      // Refused as a deck refuses to load it.
      ++failures;
      line = given + "\terror: Channels number not supported.";
      std::printf("%s\n", line.toLocal8Bit().constData());
      std::fflush(stdout);
      continue;
    }
    const Outcome o = analyse(path);
    if (o.report.status != 2) {
      ++failures;
      line = given + "\terror: " + reason(path);
    } else {
      const bool tempo = o.bpm.bpm > 0.0 && !o.bpm.beats.isEmpty();
      const std::string keyName = dj::dsp::KeyDetector::keyName(o.key.key);
      line = QStringList{given,
                         number(o.bpm.bpm, 2, tempo),
                         number(tempo ? o.bpm.beats.first().time : 0.0, 3, tempo),
                         QString::number(o.key.key),
                         keyName.empty() ? QString("-") : QString::fromStdString(keyName),
                         number(o.report.loudness, 1, o.report.loudness > -9999.0f),
                         number(o.seconds, 2, true)}
                 .join('\t');
    }
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
  }
  dj::snd::unbindModules();
  return failures > 0 ? 1 : 0;
}
