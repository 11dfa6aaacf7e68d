#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "visual": a graphic driven by one value of the program (its
// source), drawn in one of seven ways (its type) from pictures at points of
// the skin's texture. Which children it reads and writes depends on the
// type.
class visual : public table_record<visual> {
 public:
  static constexpr int kKind = 9;
  enum type_value {
    onoff = 0,
    transparent = 1,
    linear = 2,
    rotation = 3,
    custom = 4,
    length_in_circles = 5,
    length_in_segments = 6,
  };
  static std::span<const field<visual>> fields();
  static std::span<const enum_name> source_names();
  static std::span<const enum_name> type_names();

  visual() { reset_fields<visual>(*this, fields()); }

  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;
  void set_property(const QString& name, const QVariant& value) override;

  int channel;
  int source;
  int factor;
  double circle_offset;
  int type;
  int orientation;  // 0 horizontal, 1 vertical, 4 progress (linear only)
  int direction;    // 0 up, 1 down, 2 left, 3 right (linear only)
  QPoint up_graphic;
  QPoint down_graphic;
  QPoint custom_graphic;
  QPoint deck_mask;
  QPoint length_graphic;
  QPoint loop_graphic;
  int frame_count;
  int frames_per_row;
  int length_frame_width;
  int length_frame_height;
  QPoint clip_mask;
  int length_frame_count;
  int length_frames_per_row;  // 0: all in one row
  int loop_frame_count;
  int loop_frames_per_row;  // 0: all in one row
};

}  // namespace dj::model
