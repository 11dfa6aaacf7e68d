#pragma once

// The editors' tests reach a dialog's widgets by their object names, as the
// forms name them; a missing one fails the test that asked for it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QSpinBox>
#include <QString>

namespace dj::test {

template <typename T>
T* child(QDialog& dialog, const char* name) {
  T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

inline void spin(QDialog& d, const char* name, int value) {
  child<QSpinBox>(d, name)->setValue(value);
}
inline void click(QDialog& d, const char* name) { child<QAbstractButton>(d, name)->click(); }

}  // namespace dj::test
