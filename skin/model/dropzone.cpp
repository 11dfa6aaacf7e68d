/*
 * Lists the fields of a drop zone record in one constant table, which fields() hands out as a view
 * without copying.
 */
#include "skin/model/dropzone.h"

namespace dj::model {

namespace {
using DropZoneField = field<dropzone>;
constexpr DropZoneField kDropZoneFields[] = {
    DropZoneField::integer("id", &dropzone::id),
    DropZoneField::common_size(),
    DropZoneField::common_pos(),
    DropZoneField::channel(&dropzone::channel),
};
}  // namespace

std::span<const field<dropzone>> dropzone::fields() { return kDropZoneFields; }

}  // namespace dj::model
