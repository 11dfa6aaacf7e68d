/*
 * Describes the scratch record's fields and adds by hand the one marked by_hook, the "elliptic"
 * flag. load() and save() let table_record do its part first, then pass the element to
 * load_elliptic() or save_elliptic().
 */
#include "skin/model/scratch.h"

namespace dj::model {

namespace {
using ScratchField = field<scratch>;
constexpr ScratchField kScratchFields[] = {
    ScratchField::common_size(),
    ScratchField::common_pos(),
    ScratchField::point("mask", &scratch::mask).older("mousemask").under("size"),
    ScratchField::channel(&scratch::channel),
    ScratchField::rectangle("mask-rect", &scratch::mask_rect).older("mouserect"),
    ScratchField::yes_no("elliptic", &scratch::elliptic, false)
        .under("mask-rect")
        .saved(save_rule::by_hook),
};
}  // namespace

std::span<const field<scratch>> scratch::fields() { return kScratchFields; }

void load_elliptic(const QDomElement& element, bool& elliptic) {
  const QDomElement child = element.firstChildElement(QStringLiteral("mask-rect"));
  if (!child.isNull() && child.attribute(QStringLiteral("elliptic"))
                                 .compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
    elliptic = true;
}

void save_elliptic(QDomElement& element, bool elliptic) {
  // A QDomElement is a handle to a shared node, so setting the attribute on child changes the
  // element's own tree.
  QDomElement child = element.firstChildElement(QStringLiteral("mask-rect"));
  if (!child.isNull())
    child.setAttribute(QStringLiteral("elliptic"),
                       elliptic ? QStringLiteral("yes") : QStringLiteral("no"));
}

void scratch::load(const QDomElement& element) {
  table_record::load(element);
  load_elliptic(element, elliptic);
}

QDomElement scratch::save(QDomDocument& document) const {
  // The table has to write first: save_elliptic() looks for the "mask-rect" child in this result.
  QDomElement element = table_record::save(document);
  save_elliptic(element, elliptic);
  return element;
}

}  // namespace dj::model
