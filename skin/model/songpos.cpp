/*
 * Describes the songpos element as a table of fields and leaves defaults, saving and property
 * access to the table_record base, which works from that table. Only loading has a step of its
 * own: once the table has been read, the cue pictures may still come from an older nested block.
 */
#include "skin/model/songpos.h"

#include "skin/model/childforms.h"

namespace dj::model {

namespace {
constexpr enum_name kSongPosTypes[] = {
    {songpos::waveform, "waveform"},
    {songpos::circular, "circular"},
    {songpos::waveform_color, "waveform_color"},
};

using SongPosField = field<songpos>;
// The members channel and type have no initializer in the class, so the constructor's pass over
// these rows is what gives them a value.
constexpr SongPosField kSongPosFields[] = {
    SongPosField::channel(&songpos::channel),
    SongPosField::enumeration("type", &songpos::type, kSongPosTypes),
    SongPosField::common_size(),
    SongPosField::common_pos(),
    SongPosField::point("song-not-played-min", &songpos::song_not_played_min)
        .older("down")
        .under("size"),
    SongPosField::point("song-not-played-max", &songpos::song_not_played_max)
        .older("volume")
        .under("size"),
    SongPosField::point("song-played-min", &songpos::song_played_min)
        .older("selected")
        .under("size"),
    SongPosField::point("song-played-max", &songpos::song_played_max)
        .older("volumeselected")
        .under("size"),
    SongPosField::point("deck-mask", &songpos::deck_mask).under("size"),
    SongPosField::size("cue-size", &songpos::cue_size, 15, 15),
    SongPosField::point("cue-normal", &songpos::cue_normal).under("cue-size"),
    SongPosField::point("cue-hover", &songpos::cue_hover).under("cue-size"),
    SongPosField::point("cue-pushed", &songpos::cue_pushed).under("cue-size"),
    SongPosField::point("cue-mask", &songpos::cue_mask).under("cue-size"),
    SongPosField::size("pos-indicator-size", &songpos::pos_indicator_size),
    SongPosField::point("pos-indicator", &songpos::pos_indicator).under("pos-indicator-size"),
};
}  // namespace

std::span<const field<songpos>> songpos::fields() { return kSongPosFields; }

void songpos::load(const QDomElement& element) {
  table_record::load(element);
  // Older files keep the cue pictures in a "cues" block.
  const QDomElement cues = element.firstChildElement(QStringLiteral("cues"));
  // A cue size of -1 by -1 after the table's pass lets the older block be used; any other size
  // wins over it.
  if (cue_size != QSize(-1, -1) || cues.isNull()) return;
  // x and y come from the table's pass, so this must follow it.
  const QPoint own(x, y);
  // Inside the block "down" is the pushed cue, while on the element itself it is the older name of
  // song-not-played-min.
  cue_normal = read_point(cues, QStringLiteral("up"), own);
  cue_hover = read_point(cues, QStringLiteral("over"), own);
  cue_pushed = read_point(cues, QStringLiteral("down"), own);
  cue_mask = read_point(cues, QStringLiteral("clipmask"), own);
  cue_size = read_size(cues, QStringLiteral("size"));
}

}  // namespace dj::model
