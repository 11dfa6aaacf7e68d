// render: plays a session on the real engine, faster than real time and
// without a sound card, and writes the master output to a float WAV file.
//
//   render -o OUT.wav -t SECONDS [-1 FILE] [-2 FILE]
//          [--bpm1 BPM@FIRSTBEAT] [--bpm2 BPM@FIRSTBEAT] [--pad D.P=FILE] [--pad-loop D.P=FILE]
//          [--seq D.R=FILE] [--limiter on|off] [--record DIR] [--record-format wav|mp3]
//          [--record-split KIB] [--playlist FILE,FILE,...] [--fade SECONDS]
//          [-a "ACTION CHANNEL VALUE TIME"]...
//
// -1 and -2 load a file onto deck 1 or 2 before the start; --bpm1 and --bpm2
// give that deck's track a tempo and a regular beat grid from its first beat
// (seconds), as the track analysis would. --pad and --pad-loop load FILE
// into pad P of deck D, as a one-shot or looping; --seq loads FILE into row R
// of deck D's step sequencer. Each -a sends an action to the
// engine at TIME seconds, as a pressed control would:
// its name, the channel (1 and 2 the decks), the value in its text form,
// e.g. -a "play 1 auto 0" -a "pause 1 auto 2.5". --limiter switches the
// master limiter; --record, --record-format and --record-split set the
// master recorder's folder, format and split size, and -a "record 0 auto T"
// starts or stops it (a step waits while the recorder is more than a second
// behind, so a recording at render speed loses nothing). --playlist gives
// the render a library whose working playlist and automix queue are the
// files, in order, for -a "automix 0 auto T"; --fade sets automix's
// crossfade in seconds. The engine runs on factory
// settings in a private temporary home, so the user's own settings change
// nothing and two runs give the same file. Exit status 0 on success, 1 when
// a file does not load (with the deck's message) or the output fails, 2 for
// a bad command line.

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "app/factorysettings.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"
#include "tools/render/offlinerenderer.h"
#include "tools/render/renderjob.h"

namespace {

// Points the home and the XDG folders at `dir`, before Qt reads them.
void useHome(const QString& dir) {
  const QByteArray d = dir.toLocal8Bit();
  qputenv("HOME", d);
  qputenv("XDG_CONFIG_HOME", d + "/.config");
  qputenv("XDG_DATA_HOME", d + "/.local/share");
  qputenv("XDG_CACHE_HOME", d + "/.cache");
  qputenv("XDG_RUNTIME_DIR", d);
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "render: cannot make a temporary folder\n");
    return 1;
  }
  useHome(home.path());
  // The engine's settings store keeps a (never shown) settings window.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  dj::publish_factory_settings();

  dj::tools::RenderJob job;
  QString error;
  if (!dj::tools::RenderJob::parseArguments(app.arguments().mid(1), &job, &error)) {
    std::fprintf(stderr, "render: %s\n%s\n", error.toLocal8Bit().constData(),
                 dj::tools::RenderJob::usage().toLocal8Bit().constData());
    return 2;
  }
  if (!dj::snd::bindLinkedModules()) {
    std::fprintf(stderr, "render: the sound modules failed to initialise\n");
    return 1;
  }
  dj::tools::OfflineRenderer renderer;
  const bool ok = renderer.run(job);
  if (!ok) std::fprintf(stderr, "render: %s\n", renderer.error().toLocal8Bit().constData());
  dj::snd::unbindModules();
  return ok ? 0 : 1;
}
