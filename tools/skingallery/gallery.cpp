/*
 * Builds skin elements from the catalogue inside a temporary main window, pictures them before and
 * after a made-up engine state reaches them, and saves the pairs as PNG sheets. write_gallery
 * walks the family table and gets each sheet's items from the row's own draw function or from
 * draw_family, then compose_sheet lays them out and the result is saved. Both draw functions keep
 * one order: build, let events run, take the idle pictures, call feed_lit_state, let events run
 * again, take the lit pictures. Each call has its own hub, while the BassControl instance is
 * shared by them all.
 */
#include "tools/skingallery/gallery.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <cmath>
#include <memory>

#include "audio/engine/basscontrol.h"
#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "audio/records/trackinfo.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/skinfonts.h"
#include "skin/model/viewhub.h"

namespace dj::tools {

namespace {

// The order here is the order in which sheets are written. A row with a draw function never
// reaches the catalogue through its family name, which then serves only as the sheet's title and
// in the error text. A row whose item list comes back empty stops write_gallery.
const gallery_family kFamilies[] = {
    {"skin_buttons", "buttons"},
    {"skin_dropzones", "drop-zones"},
    {"skin_logos", "logos"},
    {"rhythm::skin_cbgs", "beat-arrows"},
    {"skin_browsers", "library-panel"},
    {"skin_textzones", "text-zones"},
    {"skin_panels", "panels"},
    {"resizable_loop_panel", "strips", &draw_strips},
    {"skin_rhythm_views", "waveforms", nullptr, 480, 80},
    {"skin_sliders", "sliders"},
    {"skin_song_pos", "song-positions"},
    {"skin_visuals", "visuals"},
};

const QSize kNoSize(96, 32);
const QColor kSheet(0x12, 0x13, 0x17);
const QColor kText(0xC8, 0xCC, 0xD4);
const QColor kFrame(0x3A, 0x3D, 0x46);
constexpr int kMargin = 16;
constexpr int kGap = 8;
constexpr int kSheetWidth = 1600;

// The hint is raised to the minimum and then capped by the maximum, so the maximum wins if the two
// conflict. An element with a fixed size gets exactly that size, whatever it hints.
QSize element_size(const QWidget& element, const QSize& fallback) {
  QSize size =
      element.sizeHint().expandedTo(element.minimumSize()).boundedTo(element.maximumSize());
  // QSize counts as empty when either side is zero or less, and the fallback then replaces both
  // sides. A hint of 40 by 0 with no limits set becomes 96 by 32, not 40 by 32; Qt's default hint
  // of -1 by -1 ends the same way.
  if (size.isEmpty())
    size = fallback.expandedTo(element.minimumSize()).boundedTo(element.maximumSize());
  return size;
}

// A row counts only if both its width and height are positive; setting one alone leaves the family
// at the default. So skin_rhythm_views gives 480 by 80 and skin_sliders gives 96 by 32.
QSize family_size(const QString& family) {
  for (const gallery_family& row : kFamilies) {
    if (family == QLatin1String(row.family) && row.width > 0 && row.height > 0)
      return QSize(row.width, row.height);
  }
  return kNoSize;
}

// A three-minute track at 128 BPM: a kick on every beat over a slow swell,
// coloured from the low (red) to the high (blue) end.
AUDIOLength lit_waveform() {
  // There are 100 windows to the second, so 18000 of them make 180 s. The pads' waveforms in
  // feed_lit_state keep the same rate.
  const int count = 18000;
  AUDIOLength waveform = AUDIOLength::withWindows(count);
  waveform.length = count / 100.0;
  const double beat = 60.0 / 128.0;
  for (int i = 0; i < count; ++i) {
    // Position within the beat, from 0 up to 1. A beat lasts 0.46875 s, or 46.875 windows, so it
    // is worked out from the time and not from a whole number of windows. The kick falls from 1 at
    // the beat to about 0.0025 just before the next.
    const double phase = std::fmod(i / 100.0, beat) / beat;
    const double kick = std::exp(-phase * 6.0);
    // The three parts keep the peak between about 0.10 (swell at its lowest, kick gone) and 0.95
    // (both at their highest), so it stays inside 0 to 1. Likewise red runs from 60 to 255 and
    // green from 30 to 150, inside a colour byte.
    waveform.storePeak(i, float(0.25 + 0.15 * std::sin(i * 0.011) + 0.55 * kick));
    waveform.storeColour(i, qRgb(int(60 + 195 * kick), int(90 + 60 * std::sin(i * 0.002)), 200));
  }
  return waveform;
}

// 128 BPM in four, a beat on every line of the grid.
AUDIOBPMResults lit_grid() {
  AUDIOBPMResults grid;
  grid.bpm = 128;
  grid.timeSignature = 4;
  grid.trackerValue = 0;
  // Each time is computed from the index, not added up, so rounding does not build up along the
  // track. The last beat falls at 359 * 60 / 128 = 168.28 s.
  for (int i = 0; i < 360; ++i) grid.beats.push_back({i * 60.0 / 128.0, 128.0f, 0.0f});
  return grid;
}

// The element's own pixels on a transparent ground (a grab would fill in
// the window's background where the element draws nothing).
QImage picture(QWidget& element) {
  // A new QImage holds uninitialised pixels, so it must be filled before the element paints, or
  // the parts it leaves alone would show garbage.
  QImage image(element.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  element.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QFont label_font(int pointSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

// Wraps a control's step count in the AudioProp record that most of the mixer values below travel
// in. AUDIO_MACRO_FX_AMOUNT is sent as a bare double instead.
QVariant position(double steps) {
  AudioProp prop;
  prop.steps = steps;
  return QVariant::fromValue(prop);
}

// The mixer as a set is left mid-mix: faders and knobs part way, the
// crossfader towards deck 1, the effect ranges narrowed.
void feed_lit_controls(view::view_hub& hub) {
  hub.received_audio_property_changed(AUDIO_MASTER_VOLUME, 0, position(26000));
  hub.received_audio_property_changed(AUDIO_CROSSFADER, 0, position(12000));
  hub.received_audio_property_changed(AUDIO_HEADPHONE_VOLUME, 0, position(20000));
  hub.received_audio_property_changed(AUDIO_HEADPHONE_MIX, 0, position(9000));
  hub.received_audio_property_changed(AUDIO_RECORDING_VOLUME, 0, position(16383));
  for (int deck = 1; deck <= 2; ++deck) {
    // Sets the decks apart so that their controls do not look alike: deck 2 has volume 23000
    // against 27000, pitch 20383 against 16383, filter 12383 against 16383 and bass 16000 against
    // 12000.
    const double lean = deck == 1 ? 0.0 : 4000.0;
    hub.received_audio_property_changed(AUDIO_DECK_VOLUME, deck, position(27000 - lean));
    hub.received_audio_property_changed(AUDIO_PITCH, deck, position(16383 + lean));
    hub.received_audio_property_changed(AUDIO_GAIN, deck, position(18000));
    hub.received_audio_property_changed(AUDIO_KEY_SHIFT, deck, position(16383));
    hub.received_audio_property_changed(AUDIO_FILTER_AMOUNT, deck, position(16383 - lean));
    hub.received_audio_property_changed(AUDIO_EQ_TREBLE, deck, position(20000));
    hub.received_audio_property_changed(AUDIO_EQ_MID, deck, position(16383));
    hub.received_audio_property_changed(AUDIO_EQ_BASS, deck, position(12000 + lean));
    hub.received_audio_property_changed(AUDIO_MACRO_FX_AMOUNT, deck, QVariant(10000.0));
    AUDIOEffectBankActivationStatus levels;
    levels.level = {0.6f, 0.6f};
    hub.received_audio_property_changed(AUDIO_EFFECT_BANK_LEVELS, deck,
                                        QVariant::fromValue(levels));
    for (int slot = 1; slot <= 3; ++slot) {
      // The record carries the deck counted from 0, while the call beside it takes the deck
      // counted from 1. The range shrinks with the slot but never crosses over: 3000 to 28766 for
      // slot 1, 6000 to 24766 for slot 2, 9000 to 20766 for slot 3.
      const AUDIOEffectLimitInfo lower{deck - 1, true, 3000 * slot, slot};
      const AUDIOEffectLimitInfo upper{deck - 1, false, 32766 - 4000 * slot, slot};
      hub.received_audio_property_changed(AUDIO_EFFECT_LIMITS, deck, QVariant::fromValue(lower));
      hub.received_audio_property_changed(AUDIO_EFFECT_LIMITS, deck, QVariant::fromValue(upper));
    }
    const AUDIOEffectLimitInfo wetLower{deck - 1, true, 6000, 0};
    const AUDIOEffectLimitInfo wetUpper{deck - 1, false, 30000, 0};
    hub.received_audio_property_changed(AUDIO_WETNESS_LIMITS, deck, QVariant::fromValue(wetLower));
    hub.received_audio_property_changed(AUDIO_WETNESS_LIMITS, deck, QVariant::fromValue(wetUpper));
  }
}

}  // namespace

// The span points at the static table, so it stays valid for the whole run and callers need not
// copy the rows.
std::span<const gallery_family> gallery_families() { return kFamilies; }

// Call this after the elements are built: the positions and meters go out as signals, which reach
// only views already connected. Run the event loop afterwards and before taking pictures, since
// part of the state is delivered through it.
void feed_lit_state(view::view_hub& hub) {
  AUDIOLength waveform = lit_waveform();
  waveform.complete = true;  // as a deck scanned before the views were made
  for (int deck = 1; deck <= 2; ++deck) {
    hub.received_audio_property_changed(AUDIO_LENGTH, deck, QVariant::fromValue(waveform));
    for (int pad = 1; pad <= 4; ++pad) {
      // Pad n gets n + 1 seconds of sound, so pad 1 has 200 windows over 2 s and pad 4 has 500
      // over 5 s. The peak drops from 1.0 to about 0.27 every half second. Pads are addressed as
      // deck * 1000 + pad, here 1001 to 1004 and 2001 to 2004.
      AUDIOLength sample = AUDIOLength::withWindows(100 * (pad + 1));
      sample.length = pad + 1;
      sample.complete = true;
      for (int i = 0; i < sample.count; ++i) {
        const float swell = float(std::exp(-std::fmod(i / 100.0, 0.5) * 5.0));
        sample.storePeak(i, 0.2f + 0.8f * swell);
        sample.storeColour(i, qRgb(int(60 + 195 * swell), 110, 200));
      }
      hub.received_audio_property_changed(AUDIO_LENGTH, deck * 1000 + pad,
                                          QVariant::fromValue(sample));
    }
    hub.received_audio_property_changed(AUDIO_BPM_RESULTS, deck, QVariant::fromValue(lit_grid()));
    hub.received_audio_property_changed(AUDIO_PLAYING, deck, QVariant(true));
    AUDIOLoop loop;
    loop.startSeconds = 30.0;
    loop.lengthSeconds = 2.0;
    loop.lengthBeats = 4.0;
    hub.received_audio_property_changed(AUDIO_LOOP, deck, QVariant::fromValue(loop));
    AudioCue cue;
    cue.index = 1;
    cue.time = 12.0;
    cue.name = QStringLiteral("Cue 1");
    hub.received_audio_property_changed(AUDIO_CUE_SET, deck, QVariant::fromValue(cue));
    AudioMediaInfo media;
    media.deck = deck;
    media.title = deck == 1 ? QStringLiteral("Night Drive") : QStringLiteral("Morning Light");
    media.artist = deck == 1 ? QStringLiteral("The Examples") : QStringLiteral("Sample Crew");
    media.fileName = media.title + QStringLiteral(".mp3");
    media.path = QStringLiteral("/music/") + media.fileName;
    media.lengthSeconds = 312.0;
    hub.received_audio_property_changed(AUDIO_MEDIA_INFO, deck, QVariant::fromValue(media));
    hub.received_audio_property_changed(AUDIO_TEMPO_RATE, deck, QVariant(deck == 1 ? 1.0 : 1.02));
    AUDIOKeyResults key;
    key.key = deck == 1 ? 12 : 3;
    hub.received_audio_property_changed(AUDIO_KEY_RESULTS, deck, QVariant::fromValue(key));
  }
  feed_lit_controls(hub);
  // Positions come from the engine itself, to the views that show them.
  AudioSongPos positions;
  positions.deck = {97.0, 41.5};
  for (auto& pads : positions.sampler) pads = {0.5, 1.0, 1.5, 2.0};
  emit audio::BassControl::instance()->send_audio_position_changed(AUDIO_SONG_POSITIONS, 1,
                                                                   QVariant::fromValue(positions));
  // The meters as the engine's 16 ms timer sends them, and the analysis
  // a third of the way through.
  VisualsSource meters;
  meters.cpuLoad = 0.35f;
  meters.battery = 0.8f;
  meters.levelLeft = {0.7f, 0.45f};
  meters.levelRight = {0.65f, 0.5f};
  emit audio::BassControl::instance()->send_audio_visuals_changed(AUDIO_VISUALS, 0,
                                                                  QVariant::fromValue(meters));
  AudioAnalyzeData analysis;
  analysis.status = 1;
  analysis.percent = 33.0f;
  hub.received_audio_property_changed(AUDIO_ANALYSIS_PROGRESS, 0, QVariant::fromValue(analysis));
}

namespace {

// Shows hub as the main window the views look for, with an empty stage for
// them as its central widget.
QWidget* show_stage(view::view_hub& hub) {
  hub.setObjectName(QStringLiteral("resizable_skin"));
  auto* stage = new QWidget(&hub);
  // The hub takes ownership of the stage, so the returned pointer, and every element created on
  // it, lives only as long as the hub.
  hub.setCentralWidget(stage);
  hub.resize(800, 600);
  // A child widget becomes visible only when its ancestors are, so the hub has to be shown for the
  // later show() calls on the elements to take effect.
  hub.show();
  return stage;
}

}  // namespace

// All elements share one hub, so every idle picture must be taken before the state is fed; going
// element by element would light the later ones too early. The hub is local, which gives each
// family a fresh start and destroys its elements on return.
QList<gallery_item> draw_family(const QString& family) {
  view::view_hub hub;
  QWidget* stage = show_stage(hub);

  QList<std::pair<QString, QWidget*>> elements;
  const QSize fallback = family_size(family);
  for (const view::catalogue_entry* entry : view::catalogue_family(family)) {
    // Nothing here places the elements, so they may overlap on the stage. That does no harm,
    // because each is rendered into an image of its own and not grabbed from the screen.
    QWidget* element = entry->create(stage);
    element->resize(element_size(*element, fallback));
    element->show();  // also the ones that start hidden
    QString name = QString::fromLatin1(entry->name);
    name.remove(QStringLiteral("dj::view::"));
    elements.append({name, element});
  }
  QCoreApplication::processEvents();

  QList<gallery_item> items;
  // The lit image stays null for now and is filled in by index below, so items and elements must
  // keep the same order and length.
  for (const auto& [name, element] : elements) items.append({name, picture(*element), {}});
  feed_lit_state(hub);
  QCoreApplication::processEvents();  // the queued positions
  QCoreApplication::processEvents();
  for (qsizetype i = 0; i < elements.size(); ++i) items[i].lit = picture(*elements[i].second);
  return items;
}

// Does the work of draw_family for strips that would be empty without their buttons. Returns six
// items, the cue strip and then the loop strip at each width.
QList<gallery_item> draw_strips() {
  view::view_hub hub;
  QWidget* stage = show_stage(hub);

  // The buttons the deck form puts in each strip, at the form's sizes.
  auto fill = [](QWidget* strip, const QStringList& classes, QSize size) {
    for (int i = 0; i < classes.size(); ++i) {
      // The lookup's result is used at once, so each class name passed in must be registered in
      // the catalogue.
      QWidget* button = view::find_catalogue_entry(classes[i])->create(strip);
      button->setFixedSize(size);
      // Buttons sit side by side from the left before the strip gets its width. Five cue buttons
      // of 25 pixels need 125, more than the narrowest strip's 114; eleven loop buttons of 28 need
      // 308, which only the 333 pixel strip can hold. The widths thus cover both strips that are
      // too narrow and strips with room to spare.
      button->move(i * size.width(), 1);
    }
  };
  QStringList cues, loops;
  for (int i = 1; i <= 5; ++i) cues << QStringLiteral("hot_cue%1_deck1").arg(i);
  for (const char* length : {"1_32", "1_16", "1_8", "1_4", "1_2", "1", "2", "4", "8", "16", "32"})
    loops << QStringLiteral("loop%1_deck1").arg(QLatin1String(length));

  QList<std::pair<QString, QWidget*>> strips;
  for (int width : {114, 200, 333}) {
    QWidget* cue = view::find_catalogue_entry("deck1_resizable_cue_panel")->create(stage);
    fill(cue, cues, QSize(25, 24));
    cue->resize(width, 26);
    strips.append({QStringLiteral("deck1_resizable_cue_panel, %1 px").arg(width), cue});
    QWidget* loop = view::find_catalogue_entry("deck1_resizable_loop_panel")->create(stage);
    fill(loop, loops, QSize(28, 25));
    loop->resize(width, 29);
    strips.append({QStringLiteral("deck1_resizable_loop_panel, %1 px").arg(width), loop});
  }
  // Shown only after filling, because showing a parent also shows the children it already has; a
  // button added to a visible strip would need a show() of its own.
  for (const auto& [name, strip] : strips) strip->show();
  QCoreApplication::processEvents();

  QList<gallery_item> items;
  for (const auto& [name, strip] : strips) items.append({name, picture(*strip), {}});
  feed_lit_state(hub);
  // Sent here because feed_lit_state leaves this property out, so the other sheets do not get it.
  hub.received_audio_property_changed(AUDIO_PRESET_LOOP_LENGTH, 1, QVariant(4.0));
  QCoreApplication::processEvents();
  for (qsizetype i = 0; i < strips.size(); ++i) items[i].lit = picture(*strips[i].second);
  return items;
}

// Works in two passes, since the image needs its final size before anything can be painted: first
// each item gets a box, then the boxes are drawn. An empty list gives a sheet with the title
// alone.
QImage compose_sheet(const QString& title, const QList<gallery_item>& items) {
  const QFont titleFont = label_font(14, true);
  const QFont nameFont = label_font(8, false);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics nameMetrics(nameFont);

  // Flow the cells into rows.
  struct Cell {
    QRect box;
    // Points into the caller's list, which outlives the cells because they are used only within
    // this call.
    const gallery_item* item;
  };
  QList<Cell> cells;
  int sheetWidth = kSheetWidth;  // wider only for an element wider than the sheet
  int x = kMargin;
  int y = kMargin + titleMetrics.height() + kGap;
  int rowHeight = 0;
  for (const gallery_item& item : items) {
    // Sizes are in device-independent pixels, here and again when painting, so a picture with a
    // higher pixel ratio takes the same room in its box as on the sheet.
    const QSize idle = item.idle.deviceIndependentSize().toSize();
    const QSize lit = item.lit.deviceIndependentSize().toSize();
    const int pictures = idle.width() + kGap + lit.width();
    // Two 96 pixel pictures give 96 + 8 + 96 = 200, and 216 with the padding. If the names are no
    // wider, seven such cells end at 1528 and an eighth would pass the 1584 limit, so it starts
    // the next row.
    const int width = qMax(pictures, nameMetrics.horizontalAdvance(item.name)) + 2 * kGap;
    const int height = nameMetrics.height() + 4 + qMax(idle.height(), lit.height()) + 2 * kGap;
    // The limit stays at the standard width even after a wide cell has stretched the sheet. Two
    // 900 pixel pictures make a cell of 1824, which gets a row to itself and widens the sheet to
    // 1856.
    if (x > kMargin && x + width > kSheetWidth - kMargin) {
      x = kMargin;
      y += rowHeight;
      rowHeight = 0;
    }
    cells.append({QRect(x, y, width, height), &item});
    sheetWidth = qMax(sheetWidth, x + width + kMargin);
    x += width;
    rowHeight = qMax(rowHeight, height);
  }
  const int sheetHeight = y + rowHeight + kMargin;

  QImage sheet(sheetWidth, sheetHeight, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(kSheet);
  QPainter painter(&sheet);
  painter.setPen(kText);
  painter.setFont(titleFont);
  painter.drawText(QPoint(kMargin, kMargin + titleMetrics.ascent()),
                   QStringLiteral("%1 - %2 elements, idle | lit").arg(title).arg(items.size()));
  QPen frame(kFrame);
  frame.setStyle(Qt::DashLine);
  painter.setFont(nameFont);
  for (const Cell& cell : cells) {
    const int left = cell.box.left() + kGap;
    const int top = cell.box.top() + kGap;
    // Set again for every cell, because the frames of the cell before leave the dashed pen in
    // place.
    painter.setPen(kText);
    painter.drawText(QPoint(left, top + nameMetrics.ascent()), cell.item->name);
    const int pictureTop = top + nameMetrics.height() + 4;
    const QImage* pictures[] = {&cell.item->idle, &cell.item->lit};
    int pictureLeft = left;
    for (const QImage* picture : pictures) {
      const QSize size = picture->deviceIndependentSize().toSize();
      painter.drawImage(QRect(QPoint(pictureLeft, pictureTop), size), *picture);
      painter.setPen(frame);
      // The outline lies one pixel outside the picture and covers none of it: a picture filling
      // columns 24 to 119 gets its lines at 23 and 120.
      painter.drawRect(QRect(QPoint(pictureLeft - 1, pictureTop - 1), size + QSize(1, 1)));
      pictureLeft += size.width() + kGap;
    }
  }
  return sheet;
}

// Stops at the first failure; sheets saved before it stay on disk and in the returned list. The
// error text is left untouched on success, so a caller who tests it must pass in an empty string.
// Files follow the table's order, not that of the names asked for, and a name not in the table is
// passed over silently, which is why main checks the names first.
QStringList write_gallery(const QString& dir, const QStringList& sheets, QString* error) {
  // Done before any element is built, since sizes and drawn text can depend on the fonts.
  view::installSkinFonts();
  QStringList written;
  // Also succeeds when the folder is already there, so a repeated run writes into the same place.
  if (!QDir().mkpath(dir)) {
    if (error) *error = QStringLiteral("cannot make the folder %1").arg(dir);
    return written;
  }
  for (const gallery_family& row : gallery_families()) {
    const QString sheet = QString::fromLatin1(row.sheet);
    if (!sheets.isEmpty() && !sheets.contains(sheet)) continue;
    const QList<gallery_item> items =
        row.draw ? row.draw() : draw_family(QString::fromLatin1(row.family));
    if (items.isEmpty()) {
      if (error) *error = QStringLiteral("no elements in the family %1").arg(row.family);
      return written;
    }
    const QString path = QDir(dir).filePath(QStringLiteral("skin-gallery-%1.png").arg(sheet));
    if (!compose_sheet(QString::fromLatin1(row.family), items).save(path, "PNG")) {
      if (error) *error = QStringLiteral("cannot write %1").arg(path);
      return written;
    }
    written << path;
  }
  return written;
}

}  // namespace dj::tools
