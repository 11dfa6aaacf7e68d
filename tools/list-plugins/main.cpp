// list-plugins: the LV2 plug-ins of the program's plug-in folder ("LV2
// Plugins" under the data folder, or the folder given), one tab-separated
// line each: URI, name, audio inputs/outputs, controls, "ok" or why the
// decks cannot use it, and "real-time safe" or "not real-time safe": whether
// the plug-in declares lv2:hardRTCapable. One that does not still loads, but
// it may lock or allocate on the mixing thread and cause dropouts. With
// --all: every plug-in on lilv's own search path (LV2_PATH, or its default
// folders) instead.
//
//   list-plugins [--all | FOLDER]
//
// Exit code 0, or 1 when the folder cannot be read.

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstring>

#include "app/folders.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"

namespace {

void print(const snd_plugin_desc* d, void*) {
  std::printf("%s\t%s\t%u/%u\t%u\t%s\t%s\n", d->uri, d->name, d->audio_ins, d->audio_outs,
              d->controls, d->accepted ? "ok" : d->reason,
              d->hard_rt ? "real-time safe" : "not real-time safe");
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() > 1 || (args.size() == 1 && args[0].startsWith("-") && args[0] != "--all")) {
    std::fprintf(stderr, "usage: list-plugins [--all | FOLDER]\n");
    return 2;
  }
  const bool all = args.value(0) == QLatin1String("--all");
  const QString folder = args.isEmpty() ? dj::common::plugin_effects_folder() : args[0];
  if (!dj::snd::bindLinkedModules()) {
    std::fprintf(stderr, "sound modules failed to initialise\n");
    return 1;
  }
  const QByteArray path = QDir::cleanPath(folder).toUtf8();
  const int32_t count =
      dj::snd::plugin().pluginScan(all ? nullptr : path.constData(), print, nullptr);
  dj::snd::unbindModules();
  if (count < 0) {
    std::fprintf(stderr, "list-plugins: cannot read %s\n", path.constData());
    return 1;
  }
  return 0;
}
