// The three texts of a mapping file: message templates ("9{channel1} 30
// {value}"), binding texts ("chann=1 action=play_pause value=auto
// conditions=0") and identity texts ("name&vendor&product&sysex&hid"); and
// the binding text of a keyboard shortcut, without conditions. Whatever
// parses must write back to a text that parses to the same values.

#include <QString>
#include <cstdio>
#include <cstdlib>

#include "app/consoleid.h"
#include "app/controlvalue.h"
#include "app/keyboardbindings.h"
#include "controllers/actionstring.h"
#include "controllers/inputevaluator.h"
#include "controllers/mappingrecords.h"
#include "controllers/midimessage.h"

namespace {

void check(bool ok, const char* what, const QString& text) {
  if (ok) return;
  std::fprintf(stderr, "%s: \"%s\"\n", what, qUtf8Printable(text));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

  dj::MidiMessage message;
  message.parse(text);
  if (message.valid()) {
    for (int raw : {0, 0x7F3C90, 0x003090, 0x7F0DB0, int(0xFFFFFFFFu)})
      for (int base : {0, 3, 15}) {
        const int matched = message.match(raw, base);
        check(matched <= 0x3FFF, "match out of range", text);
      }
    dj::MidiMessage again;
    again.parse(message.text());
    check(again.valid(), "template text does not read back", text);
  }

  dj::MidiBinding binding;
  if (dj::parseActionString(text, &binding.action, &binding.channel, &binding.value,
                            &binding.conditions)) {
    const QString written = dj::formatBinding(binding);
    dj::MidiBinding again;
    check(dj::parseActionString(written, &again.action, &again.channel, &again.value,
                                &again.conditions),
          "binding text does not read back", text);
    check(again.action == binding.action && again.channel == binding.channel &&
              again.conditions == binding.conditions,
          "binding reads back different", text);
    // Values: as in the value texts, strings and negative set values are
    // written in a form that reads back otherwise.
    const dj::control_value& v = binding.value;
    if (v.kind != dj::CV_string && !(v.kind == dj::CV_set && v.value < 0)) {
      check(again.value.kind == v.kind, "binding value reads back different", text);
      check(dj::formatBinding(again) == written, "binding text changes on a second pass", text);
    }
  }

  dj::keyboard_binding shortcut;
  if (dj::parseBindingText(text, &shortcut.action, &shortcut.channel, &shortcut.value)) {
    const QString written = dj::keyboardBindingText(shortcut);
    dj::keyboard_binding again;
    check(dj::parseBindingText(written, &again.action, &again.channel, &again.value),
          "shortcut text does not read back", text);
    check(again == shortcut, "shortcut reads back different", text);
    const dj::control_value& v = shortcut.value;
    if (v.kind != dj::CV_string && !(v.kind == dj::CV_set && v.value < 0)) {
      check(again.value.kind == v.kind && again.value.temporary == v.temporary,
            "shortcut value reads back different", text);
      check(dj::keyboardBindingText(again) == written, "shortcut text changes on a second pass",
            text);
    }
  }

  dj::console_id id;
  if (id.fromString(text)) {
    dj::console_id again;
    check(again.fromString(id.toString()), "identity text does not read back", text);
    check(again == id, "identity reads back different", text);
    // One without names or ids matches nothing, itself included.
    if (!id.names.isEmpty() || id.vendorId || id.productId || !id.sysex.isEmpty())
      check(id.matches(again) && again.matches(id), "identity does not match itself", text);
  }
  dj::midi::InputEvaluator::baseChannelFromIdentity(text);
  return 0;
}
