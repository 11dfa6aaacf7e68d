/*
 * Keeps each thread's latest sound-layer failure and packs parameters into state-value payloads.
 * Both loggers go through report, which asks the installed reader for a code and overwrites the
 * calling thread's single record.
 */
#include "audio/records/basserror.h"

#include <atomic>

#include "audio/records/enginerecords.h"

namespace dj::audio {

namespace {
std::atomic<ErrorCodeReader> g_deviceReader{nullptr};
std::atomic<ErrorCodeReader> g_lowLatencyReader{nullptr};
thread_local ErrorReport t_lastReport;

void report(const std::atomic<ErrorCodeReader>& reader, int line) {
  // Loaded once into a local, so the null test and the call use the same pointer even if
  // setErrorCodeReaders swaps it in between.
  const ErrorCodeReader read = reader.load(std::memory_order_acquire);
  t_lastReport = ErrorReport{read ? read() : 0, line};
}
}  // namespace

void logBassError(const QString&, const QString&, int line) { report(g_deviceReader, line); }

void logASIOError(const QString&, const QString&, int line) { report(g_lowLatencyReader, line); }

void setErrorCodeReaders(ErrorCodeReader device, ErrorCodeReader lowLatency) {
  g_deviceReader.store(device, std::memory_order_release);
  g_lowLatencyReader.store(lowLatency, std::memory_order_release);
}

ErrorReport lastErrorReport() { return t_lastReport; }

QVariant makeAudioPropVariant(const control_param& param, bool centred) {
  AudioProp prop;
  // Only the steps depend on the chosen scale; value and default are passed on unscaled.
  prop.steps =
      centred ? value_to_steps_centred(param.current, param.min, param.max, param.default_value)
              : value_to_steps(param.current, param.min, param.max);
  prop.value = param.current;
  prop.defaultValue = param.default_value;
  return QVariant::fromValue(prop);
}

}  // namespace dj::audio
