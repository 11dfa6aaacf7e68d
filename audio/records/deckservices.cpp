#include "audio/records/deckservices.h"

namespace dj::audio {

namespace {

// Plain function pointers: a worker's tag read may look for the probe
// while a test installs it again.
std::atomic<AnalysisThreadMaker> g_analysis{nullptr};
std::atomic<FileProbe> g_probe{nullptr};

}  // namespace

void setDeckServices(AnalysisThreadMaker analysis, FileProbe probe) {
  g_analysis.store(analysis);
  g_probe.store(probe);
}

AnalysisThread* makeAnalysisThread(const QList<AnalyzeRequest>& requests) {
  const AnalysisThreadMaker make = g_analysis.load();
  return make ? make(requests) : nullptr;
}

bool probeFileStream(const QString& path, AudioMediaInfo& info, QString* unplayable) {
  const FileProbe probe = g_probe.load();
  return probe && probe(path, info, unplayable);
}

}  // namespace dj::audio
