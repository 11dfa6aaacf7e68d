#pragma once

// The row scheme of the element catalogue.
//
// A family's rows live in <family>.def as X-macro rows, one class each:
//
//   DJ_ROW(close_button, "buttons/2d_title_close;default;close;0;;;;;;;;")
//
// and the expanders below write the rows that follow a pattern, the deck
// digit, pad and step numbers pasted into the class name and spliced into
// the definition literal, so every definition stays one literal known at
// compile time:
//
//   DJ_DECKS(play_button, "buttons/2d_track_play;", ";play_pause;0;;;;;;;;")
//     -> play_button_deck1 "buttons/2d_track_play;1;play_pause;0;;;;;;;;"
//        play_button_deck2 "buttons/2d_track_play;2;play_pause;0;;;;;;;;"
//
// A .def file is included with DJ_ROW defined by the includer: the family
// header declares one class per row, the catalogue registers one entry per
// row.

// Deck twins: stem_deck1 and stem_deck2; the deck digit goes between before
// and after (a pad channel 100P is written before "00P" after, a sequencer
// row 1000R as before "000R" after).
#define DJ_DECKS(stem, before, after)      \
  DJ_ROW(stem##_deck1, before "1" after) \
  DJ_ROW(stem##_deck2, before "2" after)

// Calls row(N, P) for each deck N and pad P, and row(N, R, S) for each deck
// N, sequencer row R and step S; row writes the DJ_ROWs of one pad or step
// with its numbers pasted (##) and stringised (#).
#define DJ_FOR_PADS(row) \
  row(1, 1) row(1, 2) row(1, 3) row(1, 4) row(2, 1) row(2, 2) row(2, 3) row(2, 4)

#define DJ_FOR_STEPS_OF_ROW(row, N, R)                                                        \
  row(N, R, 1) row(N, R, 2) row(N, R, 3) row(N, R, 4) row(N, R, 5) row(N, R, 6) row(N, R, 7) \
      row(N, R, 8) row(N, R, 9) row(N, R, 10) row(N, R, 11) row(N, R, 12) row(N, R, 13)      \
          row(N, R, 14) row(N, R, 15) row(N, R, 16)
#define DJ_FOR_STEPS(row)                                                               \
  DJ_FOR_STEPS_OF_ROW(row, 1, 1) DJ_FOR_STEPS_OF_ROW(row, 1, 2)                         \
      DJ_FOR_STEPS_OF_ROW(row, 1, 3) DJ_FOR_STEPS_OF_ROW(row, 1, 4)                     \
          DJ_FOR_STEPS_OF_ROW(row, 2, 1) DJ_FOR_STEPS_OF_ROW(row, 2, 2)                 \
              DJ_FOR_STEPS_OF_ROW(row, 2, 3) DJ_FOR_STEPS_OF_ROW(row, 2, 4)

// One element class of a family (inside namespace dj::view): no Q_OBJECT,
// no state, only its definition; a layout form can promote a widget to it.
#define DJ_DECLARE_ELEMENT(base, cls, definition)                                     \
  class cls : public base {                                                           \
   public:                                                                            \
    explicit cls(QWidget* parent = nullptr) : base(parent, QStringLiteral(definition)) {} \
  };

// The same for an element that starts hidden: its constructor ends by
// hiding it with QWidget's own setVisible.
#define DJ_DECLARE_HIDDEN_ELEMENT(base, cls, definition)                                 \
  class cls : public base {                                                              \
   public:                                                                               \
    explicit cls(QWidget* parent = nullptr) : base(parent, QStringLiteral(definition)) { \
      QWidget::setVisible(false);                                                        \
    }                                                                                    \
  };
