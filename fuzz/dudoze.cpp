// Skin description files: the bytes as a skin file beside a real texture,
// read as it stands and with its references resolved. What a file reads
// as is written, read and written again: the first write must already be
// what the program writes for it (a fixed point), and every write must read.
// A resolved skin also builds its views over the texture.

#include <QFile>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "audio/engine/basscontrol.h"
#include "fuzz/fuzzhome.h"
#include "skin/controls/recordviews.h"
#include "skin/model/propertyentry.h"
#include "skin/model/skin.h"
#include "tests/skin/model/dudozefixture.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Every record's properties, as an editor would list them.
void visit(const dj::model::skin_node* node) {
  for (const auto& child : node->children) {
    if (child->record) (void)child->record->property_list();
    visit(child.get());
  }
}

// The application, the engine and the texture, made once before the first
// input so that no input's time limit pays for them.
const QString& home() {
  static const QString folder = [] {
    const QString folder = dj::fuzz::startApplication();
    // The views start the engine's thread, which would run on through the
    // static teardown at exit and read the settings freed there. It is
    // made here, so that its stop is registered after every static it
    // uses and runs before their destructors. Its monitor does not tick:
    // no view here shows a meter, and reading the system's processor and
    // battery 60 times a second took a fifth of the process's time.
    dj::audio::BassControl::MonitorSources quiet;
    quiet.timerTicks = false;
    dj::audio::BassControl::setMonitorSources(std::move(quiet));
    dj::audio::BassControl::instance();
    std::atexit([] {
      dj::audio::BassControl* engine = dj::audio::BassControl::instance();
      engine->exit(0);
      engine->wait();
    });
    // The fixture texture's corner: every load decodes it, and a small one
    // leaves the time to the reader.
    dj::test::dudoze_texture().copy(0, 0, 40, 30).save(folder + "/texture.png", "PNG");
    return folder;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Before the first input: the set-up above, and one run of the fixture skin,
// which loads the fonts and styles the views use.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)home();
  const QByteArray fixture = dj::test::dudoze_document(
      dj::test::fixture_body() + dj::test::fixture_records_body());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(fixture.constData()),
                         size_t(fixture.size()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString& home = ::home();
  const QString path = dj::fuzz::writeInput("skin.xml", data, size);
  if (path.isEmpty()) return 0;

  {
    dj::model::skin document;
    if (document.load_file(path)) {
      visit(document.root());
      check(document.save_file(home + "/first.xml"), "a loaded skin was not written");
      dj::model::skin again;
      check(again.load_file(home + "/first.xml"), "a written skin does not read");
      check(again.save_file(home + "/second.xml"), "a reread skin was not written");
      check(readAll(home + "/first.xml") == readAll(home + "/second.xml"),
            "a written skin reads back otherwise");
    }
  }
  {
    dj::model::skin document;
    if (document.load_file(path, true)) {
      visit(document.root());
      check(document.save_file(home + "/resolved.xml"), "a resolved skin was not written");
      dj::model::skin again;
      check(again.load_file(home + "/resolved.xml"), "a resolved skin does not read");
      QWidget window;
      window.resize(1280, 800);
      const QImage texture = document.image() ? *document.image() : QImage();
      dj::view::build_record_views(&window, document.root(), texture);
      dj::view::resize_record_views(&window, 1.0f, 1.0f);
    }
  }
  return 0;
}
