#pragma once

// The walker of fitcheck.h with the skin's text zones: a zone's text must
// fit its zone in its (fitted) font, unless the zone shows a live text the
// caller lets scroll as a marquee.

#include <functional>

#include "skin/controls/buttonview.h"
#include "skin/controls/textzoneview.h"
#include "tests/support/fitcheck.h"

namespace dj::test {

class SkinFitCheck : public FitCheck {
 public:
  // Tells whether a zone showing this template may scroll its text as a
  // marquee (the caller's list, each entry with its reason).
  using MarqueeRule = std::function<bool(const QString& format)>;

  explicit SkinFitCheck(MarqueeRule marquee) : m_marquee(std::move(marquee)) {}

 protected:
  void checkMore(QWidget* w) override {
    if (auto* zone = qobject_cast<view::textzone_view*>(w)) checkZone(zone);
  }
  // The skin's buttons paint their pictures; a caption is a text zone of
  // its own.
  bool drawsOwnFace(const QAbstractButton* button) const override {
    return qobject_cast<const view::button_view*>(button) != nullptr;
  }

 private:
  void checkZone(view::textzone_view* zone) {
    if (zone->scaled_rendering() || !zone->text_visible() || zone->entry_field()) return;
    if (zone->current_line() >= zone->lines().size()) return;
    const model::text_format& line = zone->lines()[zone->current_line()];
    QString text = zone->format_text(line.format);
    if (zone->upper_case()) text = text.toUpper();
    if (text.trimmed().isEmpty()) return;
    const QFontMetrics fm(line.font);
    const int needW = widest(fm, text);
    if (needW > zone->width()) {
      if (line.scroll && m_marquee && m_marquee(line.format)) return;
      report(zone, QStringLiteral("\"%1\" needs %2 pixels, has %3%4")
                       .arg(text.left(60))
                       .arg(needW)
                       .arg(zone->width())
                       .arg(line.scroll ? QStringLiteral(" (scrolls without end)") : QString()));
    } else if (const int shown = view::textzone_view::shown_height(zone);
               shown > 0 && shown < zone->height() && fm.ascent() >= shown) {
      report(zone, QStringLiteral("\"%1\" stands on the edge its parents cut %2 pixels down")
                       .arg(text.left(60))
                       .arg(shown));
    } else if (tooLow(fm, text, zone->height())) {
      report(zone, QStringLiteral("\"%1\" needs %2 pixels high, has %3")
                       .arg(text.left(60))
                       .arg(linesHeight(fm, text))
                       .arg(zone->height()));
    }
  }

  MarqueeRule m_marquee;
};

}  // namespace dj::test
