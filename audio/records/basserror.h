#pragma once

#include <QString>
#include <QVariant>

#include "audio/records/vocabulary.h"

namespace dj::audio {

// Reporters that every sound-layer call site invokes right after a failed
// call, with the source file name, the full function name and the line.
// They read the calling thread's error code of the layer (the ordinary
// device layer, or the low-latency one) and write nothing: the report only
// keeps the code and line of the thread's last report. Safe on any thread.
void logBassError(const QString& file, const QString& function, int line);
void logASIOError(const QString& file, const QString& function, int line);

// Where the reporters read the error code: installed together with the sound
// layer's modules. Without them the code reads as 0.
using ErrorCodeReader = int (*)();
void setErrorCodeReaders(ErrorCodeReader device, ErrorCodeReader lowLatency);

struct ErrorReport {
  int code = 0;
  int line = 0;
};
// The calling thread's last report.
ErrorReport lastErrorReport();

// A parameter as the payload of a state value: a QVariant holding a
// dj::AudioProp. centred maps the default onto 16383.
QVariant makeAudioPropVariant(const control_param& param, bool centred);

}  // namespace dj::audio
