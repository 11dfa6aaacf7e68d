#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "platform/system/wakelock.h"

namespace {

// The test machines have no session bus: the lock holds nothing and neither
// taking nor releasing it fails or blocks.
TEST(WakeLock, WithoutASessionBusHoldsNothingQuietly) {
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/bus"));
  dj::platform::WakeLock lock("test");
  EXPECT_FALSE(lock.held());
}

}  // namespace
