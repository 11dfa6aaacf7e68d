// A whole mapping file, as shared between users: its header is matched, it
// is loaded into a controller's mapping and the binding store, its bindings
// are made ready for the input evaluator and driven by a few messages, and
// it is written back and read again.

#include <QDir>
#include <QDomDocument>
#include <vector>

#include "controllers/consoleid.h"
#include "controllers/controllermapping.h"
#include "controllers/inputevaluator.h"
#include "controllers/mappingfile.h"
#include "controllers/mappingstore.h"
#include "controllers/midimessage.h"
#include "fuzz/fuzzhome.h"
#include "platform/controllers/midibackend.h"

namespace {

struct NullSink : dj::midi::InputSink {
  void action(dj::UIActionEnum, int, const dj::control_value&) override {}
  void rawInput(qint32, qint32) override {}
  void learned(qint32) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString home = dj::fuzz::startApplication();
  const dj::MappingFolders folders{home + "/user", home + "/factory"};
  QDir().mkpath(folders.user);
  QDir().mkpath(folders.factory);
  const QString path = dj::fuzz::writeInput("user/input.xml", data, size);
  if (path.isEmpty()) return 0;
  QFile::remove(folders.user + "/written.xml");

  QDomDocument document;
  dj::console_id device;
  if (dj::readMappingDocument(path, &document)) device = dj::readMappingHeader(document.documentElement());
  if (device.names.isEmpty()) device.names << "fuzz";
  dj::findMappingFile(device, folders.user);

  {
    dj::ControllerMapping mapping(device, folders);
    if (mapping.load(path, false)) {
      NullSink sink;
      for (bool hid : {false, true}) {
        dj::midi::InputEvaluator evaluator(&sink, hid, 2);
        evaluator.setBindings(dj::midi::InputEvaluator::inputBindings(mapping.bindings()));
        std::vector<dj::platform::MidiEvent> events;
        for (int raw : {0x90307F, 0x903000, 0xB00D40, 0xB02D01, 0xB0107F, 0xB01001, 0xE07F7F})
          events.push_back({dj::MidiMessage::swapByteOrder(raw), 0});
        evaluator.midiEvents(events.data(), int(events.size()), false);
        const unsigned char report[] = {1, 0xFF, 0x00, 0x7F, 0x80, 0x01, 0x10, 0xFE, 0x55};
        evaluator.hidReport(report, int(sizeof report), false);
        for (int i = 0; i < 3; ++i) evaluator.tick();
      }
      if (mapping.write(folders.user + "/written.xml")) {
        dj::ControllerMapping again(device, folders);
        again.load(folders.user + "/written.xml", false);
      }
    }
  }
  dj::midiMappingStore::removeDevice(device);
  return 0;
}
