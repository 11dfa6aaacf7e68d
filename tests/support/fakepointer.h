#pragma once

// A pointer for view tests: records every warp and hide, and answers the
// position the test sets (a warp sets it too). Installed while it lives.

#include <QList>
#include <QPoint>

#include "platform/system/pointer.h"

namespace dj::test {

class FakePointer : public platform::Pointer {
 public:
  FakePointer() { install(this); }
  ~FakePointer() override { install(nullptr); }

  void hide() override {
    ++hides;
    hidden = true;
  }
  void show() override {
    ++shows;
    hidden = false;
  }
  void warpTo(QPoint global) override {
    warps << global;
    at = global;
  }
  QPoint position() const override { return at; }
  bool canWarp() const override { return warpable; }

  QPoint at;            // what position() answers
  QList<QPoint> warps;  // oldest first
  int hides = 0;
  int shows = 0;
  bool hidden = false;
  bool warpable = true;
};

}  // namespace dj::test
