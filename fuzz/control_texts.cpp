// The text forms skins, keyboard shortcuts and mappings store for an
// action: its value, its name and its channel. A value other than a string
// must write back to a text that parses to the same value, and evaluating it against
// the program's kinds of parameter must give a number.

#include <QString>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/controlparam.h"
#include "app/controlvalue.h"
#include "app/uiactions.h"

namespace {

void check(bool ok, const char* what, const QString& text) {
  if (ok) return;
  std::fprintf(stderr, "%s: \"%s\"\n", what, qUtf8Printable(text));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

  const dj::control_value value = dj::parse_control_value(text);
  check(value.valid, "parse gave an invalid value", text);
  // A string keeps only what is left after the number and range readers
  // took their signs and prefix, and a negative set value is written as a
  // decrement, so only the other values must read back.
  if (value.kind != dj::CV_string && !(value.kind == dj::CV_set && value.value < 0)) {
    const QString written = dj::format_control_value(value);
    const dj::control_value again = dj::parse_control_value(written);
    check(again.kind == value.kind && again.temporary == value.temporary,
          "value text does not read back", text);
    check(dj::format_control_value(again) == written, "value text changes on a second pass", text);
  }

  // Sliders, centred knobs, a tempo range, the step scale itself.
  const dj::control_param params[] = {{0, 1, 0.5}, {-1, 1, 0}, {0.5, 2, 1}, {0, 32766, 16383}};
  for (const dj::control_param& param : params) {
    for (bool centred : {false, true}) {
      for (double target : {-1.0, param.max}) {
        dj::control_param p = param;
        dj::control_value pressed = value;
        pressed.pressed = true;
        const double result = dj::evaluate_control_value(pressed, &p, target, centred);
        if (std::isfinite(value.value) && std::isfinite(value.range_min) &&
            std::isfinite(value.range_max))
          check(std::isfinite(result) || value.kind == dj::CV_set, "evaluation is not a number",
                text);
        dj::control_value released = pressed;
        released.pressed = false;
        dj::evaluate_control_value(released, &p, target, centred);
      }
    }
  }

  const dj::UIActionEnum action = dj::parse_action_name(text);
  check(!dj::action_name(action).isEmpty() || action == 0, "action without a name", text);
  if (action != 0) check(dj::parse_action_name(dj::action_name(action)) == action,
                         "action name does not read back", text);
  const int channel = dj::parse_channel(text);
  check(dj::parse_channel(dj::channel_to_string(channel)) == channel,
        "channel does not read back", text);
  return 0;
}
