#pragma once

#include "app/uiactions.h"
#include "skin/model/abstreactcontrol.h"

namespace dj::model {

// The common part of every element record: its rectangle in the skin's
// window and its reference count. A record is made with a count of 1 (by
// its constructor, clone or element_factory); each holder that keeps
// another pointer calls retain, each that lets it go calls release. Records
// belong to the GUI thread; the count is not atomic.
class control : public abstreact_control {
 public:
  control() { retain(); }
  // A copy starts with a count of 1 of its own.
  control(const control& other) : width(other.width), height(other.height), x(other.x), y(other.y) {
    retain();
  }
  control& operator=(const control& other) {
    width = other.width;
    height = other.height;
    x = other.x;
    y = other.y;
    return *this;
  }

  QRect geometry() const override { return QRect(x, y, width, height); }
  control* clone() const override = 0;
  void retain() override { ++m_references; }
  void release() override;
  int reference_count() const { return m_references; }

  // "size" and "pos" children. Both are always assigned: an element without
  // them gives -1 for each.
  void load_common(const QDomElement& element);
  void save_common(QDomDocument& document, QDomElement& element) const;

  // An action name of a skin file: exact, case-sensitive names of the
  // action table, then the older names only skin files use; 0 otherwise.
  static UIActionEnum action_from_name(const QString& name);

  int width = 80;
  int height = 40;
  int x = 0;
  int y = 0;

 protected:
  ~control() override = default;

 private:
  int m_references = 0;
};

}  // namespace dj::model
