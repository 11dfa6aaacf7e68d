/*
 * Maps skin element tags to kind numbers and back through one shared table, and creates the record
 * class that belongs to a kind. A loader can turn a tag into a kind and pass it straight to the
 * factory, since the -1 of an unknown tag falls through to the factory's null result.
 */
#include "skin/model/elementfactory.h"

#include "skin/model/browser.h"
#include "skin/model/button.h"
#include "skin/model/dropzone.h"
#include "skin/model/grabzone.h"
#include "skin/model/group.h"
#include "skin/model/logo.h"
#include "skin/model/panel.h"
#include "skin/model/rhythm.h"
#include "skin/model/scratch.h"
#include "skin/model/slider.h"
#include "skin/model/slider2d.h"
#include "skin/model/songpos.h"
#include "skin/model/textzone.h"
#include "skin/model/visual.h"

namespace dj::model {

int kind_of_tag(const QString& tag) {
  for (const element_kind& row : kElementKinds)
    if (tag == QLatin1String(row.tag)) return row.kind;
  return -1;
}

QString tag_of_kind(int kind) {
  // The kind is used directly as an index, which works only while row i of the table holds kind i.
  if (kind < 0 || kind >= int(kElementKinds.size())) return {};
  return QString::fromLatin1(kElementKinds[kind].tag);
}

control* element_factory(int kind) {
  switch (kind) {
    case logo::kKind:
      return new logo;
    case button::kKind:
      return new button;
    case slider::kKind:
      return new slider;
    case slider2d::kKind:
      return new slider2d;
    case browser::kKind:
      return new browser;
    case rhythm::kKind:
      return new rhythm;
    case songpos::kKind:
      return new songpos;
    case scratch::kKind:
      return new scratch;
    case textzone::kKind:
      return new textzone;
    case visual::kKind:
      return new visual;
    case dropzone::kKind:
      return new dropzone;
    case grabzone::kKind:
      return new grabzone;
    case panel::kKind:
      return new panel;
    case group::kKind:
      return new group;
    // Kind 14, "skin", has a tag but no case here, so it ends in null like an unknown kind.
    default:
      return nullptr;
  }
}

}  // namespace dj::model
