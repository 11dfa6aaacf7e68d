/*
 * Backs the skin's view tests with a recording main window, an engine without a monitor timer and
 * a comparison of catalogue elements with their family base. familyMatches() takes either a family
 * name or a span of entries, and the name form passes its entries to the span form. One shown hub
 * serves the whole run: mismatch() builds an element and its base view on it, compares their class
 * data, limits and pixels, then presses both and compares what the hub recorded. The first
 * difference ends an entry, but the run goes on and reports the failures together.
 */
#include "tests/support/skintest.h"

#include <cxxabi.h>

#include <QImage>
#include <QPalette>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "audio/engine/basscontrol.h"
#include "skin/controls/skinfonts.h"

namespace dj::test {

TestHub::TestHub(QWidget* parent) : view::view_hub(parent) {
  // Views measure and paint their texts in the skin's fonts, as in the program.
  view::installSkinFonts();
  setObjectName(QStringLiteral("resizable_skin"));
  resize(800, 600);
}

void TestHub::fillBlack() {
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Qt::black);
  setPalette(dark);
  setAutoFillBackground(true);
}

void TestHub::receive_action(UIActionEnum action, int channel, control_value value) {
  // Recorded before the base class handles it, so the list holds the action as it arrived.
  actions.append({action, channel, value});
  view::view_hub::receive_action(action, channel, value);
}

TestEngine::TestEngine() {
  // The sources and the empty factory are set before instance() is asked for, so the engine handed
  // out here finds both in place.
  audio::BassControl::MonitorSources sources;
  sources.timerTicks = false;
  audio::BassControl::setMonitorSources(sources);
  audio::BassControl::setDeckFactory({});
  m_engine = audio::BassControl::instance();
}

TestEngine::~TestEngine() {
  audio::BassControl::deleteInstance();
  // Puts default sources back, so the timer switched off here does not stay off for whoever makes
  // the next engine.
  audio::BassControl::setMonitorSources({});
}

void TestEngine::sendPosition(AUDIOEnum property, int channel, const QVariant& value) {
  emit m_engine->send_audio_position_changed(property, channel, value);
}

void TestEngine::sendVisuals(AUDIOEnum property, int channel, const QVariant& value) {
  emit m_engine->send_audio_visuals_changed(property, channel, value);
}

// Compares field by field and exactly: two controls at the same value but with different ranges
// count as different.
bool sameValue(const control_value& a, const control_value& b) {
  return a.kind == b.kind && a.value == b.value && a.value2 == b.value2 &&
         a.temporary == b.temporary && a.valid == b.valid && a.pressed == b.pressed &&
         a.text == b.text && a.range_min == b.range_min && a.range_max == b.range_max &&
         a.payload == b.payload;
}

namespace {

QString demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. On failure it
  // returns null and a non-zero status, and the raw type name is used instead.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 ? QString::fromLatin1(name.get()) : QString::fromLatin1(type.name());
}

QList<SentAction> pressOf(TestHub& hub, QWidget* widget) {
  // Starts from an empty list, so the result holds just what this press and its release sent. The
  // list is returned by value, so the clear in a later call leaves an earlier result intact.
  hub.actions.clear();
  const QPoint centre(qMax(0, widget->width() / 2), qMax(0, widget->height() / 2));
  QTest::mousePress(widget, Qt::LeftButton, {}, centre);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, centre);
  return hub.actions;
}

QString describe(const QList<SentAction>& actions) {
  QStringList parts;
  for (const SentAction& a : actions) {
    // An action reads as name@channel:value, with a trailing + when its value is marked pressed.
    parts << QStringLiteral("%1@%2:%3%4")
                 .arg(action_name(a.action))
                 .arg(a.channel)
                 .arg(format_control_value(a.value))
                 .arg(a.value.pressed ? QStringLiteral("+") : QString());
  }
  return parts.join(QLatin1Char(' '));
}

// Empty when the element matches its row, otherwise what differs.
QString mismatch(TestHub& hub, const view::catalogue_entry& entry) {
  // Both widgets are deleted on each return path, so none is left on the hub for the next entry.
  std::unique_ptr<QWidget> element(entry.create(&hub));
  std::unique_ptr<QWidget> view(entry.create_base(&hub, QString::fromUtf8(entry.definition)));
  const QString name = QString::fromLatin1(entry.name);
  // typeid of the dereferenced pointer gives the class really built, not QWidget.
  if (demangled(typeid(*element)) != name)
    return QStringLiteral("class is %1").arg(demangled(typeid(*element)));
  if (!entry.is_family(element.get())) return QStringLiteral("not of family %1").arg(entry.family);
  if (typeid(*view) != *entry.base_type) return QStringLiteral("family base differs");
  if (element->metaObject() != view->metaObject())
    return QStringLiteral("meta-object %1 against %2")
        .arg(element->metaObject()->className(), view->metaObject()->className());
  if (element->minimumSize() != view->minimumSize() ||
      element->maximumSize() != view->maximumSize())
    return QStringLiteral("size limits differ");
  if (element->toolTip() != view->toolTip())
    return QStringLiteral("tool tip \"%1\" against \"%2\"")
        .arg(element->toolTip(), view->toolTip());
  // The maximum is applied last. A plain widget's hint of -1 x -1 grows to a minimum of 0 x 0,
  // which is empty, so 40 x 30 takes over, again within the limits.
  QSize size = view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
  if (size.isEmpty())
    size = QSize(40, 30).expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
  element->resize(size);
  view->resize(size);
  element->show();
  view->show();
  // Grabbed before the presses, since a press may change how a view looks.
  if (element->grab().toImage() != view->grab().toImage()) return QStringLiteral("pixels differ");
  const QList<SentAction> fromElement = pressOf(hub, element.get());
  const QList<SentAction> fromView = pressOf(hub, view.get());
  // A difference in length ends the comparison before the loop, so the index stays inside both
  // lists.
  bool same = fromElement.size() == fromView.size();
  for (qsizetype i = 0; same && i < fromElement.size(); ++i) {
    same = fromElement[i].action == fromView[i].action &&
           fromElement[i].channel == fromView[i].channel &&
           sameValue(fromElement[i].value, fromView[i].value);
  }
  if (!same)
    return QStringLiteral("press sends [%1] against [%2]")
        .arg(describe(fromElement), describe(fromView));
  return QString();
}

}  // namespace

::testing::AssertionResult familyMatches(std::span<const view::catalogue_entry> entries) {
  TestHub hub;
  hub.show();
  QStringList failures;
  for (const view::catalogue_entry& entry : entries) {
    const QString why = mismatch(hub, entry);
    if (!why.isEmpty()) failures << QStringLiteral("%1: %2").arg(entry.name, why);
  }
  if (failures.isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failures.join(QLatin1Char('\n')).toStdString();
}

::testing::AssertionResult familyMatches(const QString& family) {
  QList<view::catalogue_entry> entries;
  for (const view::catalogue_entry* entry : view::catalogue_family(family)) entries << *entry;
  // Without this an unknown family would pass, as a loop over no entries finds no failure.
  if (entries.isEmpty())
    return ::testing::AssertionFailure() << "no family " << family.toStdString();
  return familyMatches(std::span<const view::catalogue_entry>(entries.constData(), entries.size()));
}

}  // namespace dj::test
