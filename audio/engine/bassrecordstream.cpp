#include "audio/engine/bassrecordstream.h"

namespace dj::audio {

BassRecordStream::BassRecordStream(QObject* parent) : QObject(parent) {}

BassRecordStream::~BassRecordStream() = default;

void BassRecordStream::setSource(AudioMixer*) {}

bool BassRecordStream::isThreadRunning() const { return false; }

void BassRecordStream::stop() {}

void BassRecordStream::removeTap() {}

}  // namespace dj::audio
