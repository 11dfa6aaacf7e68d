// colors.xml as the general page reads it: the themes listed, each turned
// into the analysis's colour table, and the load, select and save steps run
// over them.

#include "fuzz/fuzzhome.h"
#include "settings/waveformcolorthemes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  const QString path = dj::fuzz::writeInput(QStringLiteral("colors.xml"), data, size);
  if (path.isEmpty()) return 0;
  dj::WaveformThemes themes;
  themes.read(path);
  for (const dj::waveform_color_theme& theme : themes.themes()) (void)dj::argbTable(theme);
  themes.load();
  themes.select(int(themes.themes().size()) - 1);
  themes.save();
  themes.load();
  return 0;
}
