#pragma once

#include <array>

#include "skin/model/tablerecord.h"

namespace dj::model {

// Where one deck's beat-phase arrows stand: the area's position and size
// are in the window; the other points are pictures in the skin's texture.
struct rhythm_arrows {
  QPoint position{-1, -1};
  QSize size{-1, -1};
  QPoint background{-1, -1};
  QPoint active_graph{-1, -1};
  QPoint inactive_graph{-1, -1};
  QPoint deck_mask_graph{-1, -1};
  QPoint deck_mask{-1, -1};
  QPoint beat{-1, -1};
  QSize deck_mask_size{-1, -1};
};

// One deck's part of the rhythm element; its file names end in the deck's
// number ("graph-pos1", "cbg2", ...).
struct rhythm_deck {
  QPoint graph{-1, -1};             // this deck active
  QPoint unselected_graph{-1, -1};  // the other deck active
  QPoint all_graph{-1, -1};         // both active
  QPoint deck_mask{-1, -1};
  QColor graph_colour;
  QColor unselected_graph_colour;
  QColor all_graph_colour;
  rhythm_arrows arrows;
  QSize cue_size{-1, -1};
  QPoint cue_point{-1, -1};
  QFont cue_font;
  QColor cue_font_colour;
};

// Element "rhythm": both decks' scrolling waveforms around the play head,
// with each deck's pictures, colours, cue markers and beat-phase arrows.
class rhythm : public table_record<rhythm> {
 public:
  static constexpr int kKind = 5;
  enum type_value { color = 0, no_color = 1 };
  static std::span<const field<rhythm>> fields();

  rhythm() { reset_fields<rhythm>(*this, fields()); }

  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;
  QList<property_entry> property_list() const override;
  void set_property(const QString& name, const QVariant& value) override;

  int channel;
  int type;
  QSize pos_indicator_size;
  QPoint pos_indicator;
  QPoint background;  // "normal"
  std::array<rhythm_deck, 2> decks;
};

}  // namespace dj::model
