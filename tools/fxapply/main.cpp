// fxapply: runs one effect over an audio file, as a deck runs it: the
// effect is a DSP hook on a decoding channel of the sound layer. Writes a
// 32-bit float WAV.
//
//   fxapply -i IN -o OUT.wav -e NAME [-x DESC] [-k N=VALUE]... [--bpm BPM]
//           [--off SECONDS] [--tail SECONDS]
//
// NAME is looked up in the presets (":/config/fx.xml") or in DESC, a file or
// a resource (":/config/filter.xml", ":/config/eq.xml",
// ":/config/post-filtering.xml"); in the deck EQ's description it is
// "variant/effect", such as "normal/LowEQ". Blanks around a name do not
// count when no name matches exactly. -k sets knob N (1..6) to VALUE (0..1000) before the start;
// --bpm feeds the effect's tempo source. The effect is switched on at the
// start and off at --off; --tail appends that much silence.
// Exit status: 0 done, 1 a missing effect or file, 2 a bad command line.

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QStringList>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/appsettings.h"
#include "app/factorysettings.h"
#include "app/xmllimits.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"
#include "tools/render/floatwavfile.h"

namespace {

struct Options {
  QString input, output, name;
  QString description = QStringLiteral(":/config/fx.xml");
  QList<std::pair<int, float>> knobs;
  double bpm = 0.0;
  double offSeconds = -1.0;
  double tailSeconds = 0.0;
};

int usage(const char* why) {
  std::fprintf(stderr,
               "fxapply: %s\nusage: fxapply -i IN -o OUT.wav -e NAME [-x DESC] [-k N=VALUE]... "
               "[--bpm BPM] [--off SECONDS] [--tail SECONDS]\n",
               why);
  return 2;
}

bool number(const QString& text, double* value) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// 0 when parsed, else the exit status.
int parse(const QStringList& args, Options* o) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (i + 1 >= args.size()) return usage("an option without its value");
    const QString v = args[++i];
    double d = 0.0;
    if (a == "-i") {
      o->input = v;
    } else if (a == "-o") {
      o->output = v;
    } else if (a == "-e") {
      o->name = v;
    } else if (a == "-x") {
      o->description = v;
    } else if (a == "-k") {
      const QStringList parts = v.split('=');
      bool ok = false;
      const int knob = parts.value(0).toInt(&ok);
      if (parts.size() != 2 || !ok || knob < 1 || knob > 6 || !number(parts[1], &d) || d < 0.0 ||
          d > 1000.0)
        return usage("-k takes N=VALUE with N 1..6 and VALUE 0..1000");
      o->knobs << std::pair{knob, float(d)};
    } else if (a == "--bpm") {
      if (!number(v, &d) || d <= 0.0) return usage("--bpm takes a positive tempo");
      o->bpm = d;
    } else if (a == "--off") {
      if (!number(v, &d) || d < 0.0) return usage("--off takes seconds");
      o->offSeconds = d;
    } else if (a == "--tail") {
      if (!number(v, &d) || d < 0.0 || d > 3600.0) return usage("--tail takes seconds");
      o->tailSeconds = d;
    } else {
      return usage(qPrintable("unknown option " + a));
    }
  }
  if (o->input.isEmpty() || o->output.isEmpty() || o->name.isEmpty())
    return usage("-i, -o and -e are required");
  return 0;
}

// The "effect" element NAME names in the description, or a null element.
// A name is matched exactly first, then ignoring blanks around both names
// (a preset may carry a trailing blank in its stored name).
QDomElement findEffect(const QDomDocument& document, const QString& name, bool trimmed) {
  const auto same = [trimmed](const QString& stored, const QString& wanted) {
    return trimmed ? stored.trimmed() == wanted.trimmed() : stored == wanted;
  };
  const bool inVariant = name.contains('/');
  const QString variant = name.section('/', 0, 0);
  const QString effect = inVariant ? name.section('/', 1) : name;
  const QDomElement root = document.documentElement();
  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (!inVariant && e.tagName() == "effect" && same(e.attribute("name"), effect)) return e;
    if (inVariant && e.tagName() == "eq" && same(e.attribute("name"), variant))
      for (QDomElement c = e.firstChildElement("effect"); !c.isNull();
           c = c.nextSiblingElement("effect"))
        if (same(c.attribute("name"), effect)) return c;
  }
  return {};
}

QDomElement findEffect(const QDomDocument& document, const QString& name) {
  const QDomElement exact = findEffect(document, name, false);
  return exact.isNull() ? findEffect(document, name, true) : exact;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  dj::publish_factory_settings();
  Options o;
  if (const int status = parse(app.arguments(), &o)) return status;

  QFile file(o.description);
  QDomDocument document;
  if (!file.open(QIODevice::ReadOnly) || !dj::setXmlContent(document, file.readAll())) {
    std::fprintf(stderr, "fxapply: cannot read the description %s\n", qPrintable(o.description));
    return 1;
  }
  const QDomElement element = findEffect(document, o.name);
  if (element.isNull()) {
    std::fprintf(stderr, "fxapply: no effect \"%s\" in %s\n", qPrintable(o.name),
                 qPrintable(o.description));
    return 1;
  }

  if (!dj::snd::bindLinkedModules()) {
    std::fprintf(stderr, "fxapply: the sound layer did not start\n");
    return 1;
  }
  const snd_core_api& core = dj::snd::core();
  const QByteArray path = QFile::encodeName(o.input);
  const uint32_t stream = core.streamCreateFile(
      path.constData(), 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_STREAM_PRESCAN);
  snd_channel_info info{};
  if (!stream || !core.channelGetInfo(stream, &info)) {
    std::fprintf(stderr, "fxapply: cannot open %s (error %d)\n", qPrintable(o.input),
                 core.errorGetCode());
    dj::snd::unbindModules();
    return 1;
  }
  const int rate = int(info.freq);
  const int channels = int(info.chans);
  dj::app_settings::update([rate](dj::published_settings& s) { s.output_samplerate = rate; });

  std::atomic<double> bpm{o.bpm};
  int status = 0;
  {
    dj::audio::CAudioEffectZPEffect effect(0);
    effect.loadFromXml(element, false);
    effect.setBpmSource(&bpm);
    for (auto [knob, value] : o.knobs) effect.setParam(knob - 1, value);
    effect.attach(stream);
    effect.setActive(true, 0);

    dj::tools::FloatWavFile out(o.output, rate, channels);
    if (!out.open()) {
      std::fprintf(stderr, "fxapply: cannot write %s: %s\n", qPrintable(o.output),
                   qPrintable(out.errorString()));
      status = 1;
    } else {
      const int64_t offFrame = o.offSeconds >= 0.0 ? int64_t(o.offSeconds * rate) : -1;
      constexpr int kBlock = 512;
      std::vector<float> buffer(size_t(kBlock) * size_t(channels));
      int64_t frames = 0;
      bool written = true;
      auto switchOff = [&](int64_t at) {
        if (offFrame >= 0 && at >= offFrame) effect.setActive(false, 0);
      };
      for (;;) {
        switchOff(frames);
        // Stop at the switch-off frame so it falls on its own block.
        int want = kBlock;
        if (offFrame > frames && offFrame - frames < want) want = int(offFrame - frames);
        const int32_t got = core.channelGetData(stream, buffer.data(),
                                                uint32_t(want * channels) * 4 | SND_DATA_FLOAT);
        if (got <= 0) break;
        const int64_t n = got / (4 * channels);
        if (!(written = out.write(buffer.data(), n))) break;
        frames += n;
      }
      // The tail: silence through the same hook, so what rings goes on.
      effect.attach(0);
      const int64_t tail = int64_t(o.tailSeconds * rate);
      for (int64_t done = 0; written && done < tail; done += kBlock) {
        switchOff(frames + done);
        const int n = int(std::min<int64_t>(kBlock, tail - done));
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        dj::audio::CAudioEffectZPEffect::effectDspProc(0, 0, buffer.data(),
                                                       uint32_t(n * channels * 4), &effect);
        written = out.write(buffer.data(), n);
      }
      if (!written || !out.finish()) {
        std::fprintf(stderr, "fxapply: cannot write %s: %s\n", qPrintable(o.output),
                     qPrintable(out.errorString()));
        status = 1;
      }
    }
  }
  core.streamFree(stream);
  dj::snd::unbindModules();
  return status;
}
