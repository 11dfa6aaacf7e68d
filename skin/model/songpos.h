#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "songpos": a deck's whole-track overview. Its points are the
// top-left corners of its pictures in the skin's texture: the song and
// deck-mask pictures are as large as the element, the cue pictures as the
// cue size, the position indicator as its own size.
class songpos : public table_record<songpos> {
 public:
  static constexpr int kKind = 6;
  enum type_value { waveform = 0, circular = 1, waveform_color = 2 };
  static std::span<const field<songpos>> fields();

  songpos() { reset_fields<songpos>(*this, fields()); }

  void load(const QDomElement& element) override;

  int channel;
  QPoint song_not_played_min;
  QPoint song_not_played_max;
  QPoint song_played_min;
  QPoint song_played_max;
  QPoint deck_mask;
  QSize cue_size;
  QPoint cue_normal;
  QPoint cue_hover;
  QPoint cue_pushed;
  QPoint cue_mask;
  QSize pos_indicator_size;
  QPoint pos_indicator;
  int type;
};

}  // namespace dj::model
