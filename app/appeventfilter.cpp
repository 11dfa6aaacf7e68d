#include "app/appeventfilter.h"

AppEventFilter::AppEventFilter(QObject* parent) : QObject(parent) {}

AppEventFilter::~AppEventFilter() = default;

// No on-screen keyboard is driven yet.
bool AppEventFilter::eventFilter(QObject* watched, QEvent* event) {
  return QObject::eventFilter(watched, event);
}
