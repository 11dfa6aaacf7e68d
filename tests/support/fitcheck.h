/*
 * Measures the text of visible widgets with their own fonts and compares it with the room the
 * style or layout leaves them. walk starts at a root, and visit runs the checks that fit each
 * widget's class before going down to its children; report collects the findings as text. The
 * window must be shown and laid out first, because children that are not visible are skipped and
 * the sizes are read as they are at that moment.
 */
#pragma once

// Walks what a window shows and lists what a DJ would find cut or crowded:
// a label, button, check box, combo box, tab or text zone whose text does
// not fit its rectangle in its font, a table cell whose text wraps into a
// line its row cannot show (or inside a word), a tree item elided although
// its pane has room, two widgets of one layout drawn over each other, and a
// slider shorter than its handle. Only what is visible is walked.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>
#include <QWidget>
#include <cmath>
#include <functional>

namespace dj::test {

// A subclass extends the walk through checkMore, which runs for every visited widget and can call
// report and the measuring helpers, and through drawsOwnFace, which exempts a button from the text
// check.
class FitCheck {
 public:
  FitCheck() = default;
  virtual ~FitCheck() = default;

  // Every finding under root, each "path: what".
  QStringList walk(QWidget* root) {
    // The root and the list are set anew on each call, so one checker can walk several windows in
    // turn. Paths leave the root out, so a finding on the root itself starts with ": ".
    m_root = root;
    m_found.clear();
    visit(root);
    return m_found;
  }

 protected:
  // Checks of widgets this walker does not know, by a subclass.
  virtual void checkMore(QWidget*) {}
  // A button that paints pictures and not its text.
  virtual bool drawsOwnFace(const QAbstractButton*) const { return false; }

  // Gives the class and, when set, the object name, as in "QLabel#title", so that a finding can be
  // traced to the widget in its form.
  static QString name(const QWidget* w) {
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) text += QLatin1Char('#') + w->objectName();
    return text;
  }
  // Climbs from the widget to just below the root and puts each parent in front, which gives for
  // example "QFrame#deck/QLabel#title".
  QString path(const QWidget* w) const {
    QStringList parts;
    for (const QWidget* p = w; p && p != m_root; p = p->parentWidget()) parts.prepend(name(p));
    return parts.join(QLatin1Char('/'));
  }
  void report(const QWidget* w, const QString& what) {
    m_found << path(w) + QStringLiteral(": ") + what;
  }
  static QString plain(QString text) {
    // A mnemonic's "&" draws nothing; "&&" draws one.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // The doubled ones are parked as \x01 before this, or they would go as well: "Cut && &Paste"
    // becomes "Cut & Paste".
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
  }
  static int widest(const QFontMetrics& fm, const QString& text) {
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
      width = qMax(width, fm.horizontalAdvance(line));
    return width;
  }
  // The first line counts its full height and each further one the line spacing: with a height of
  // 16 and a spacing of 18, three lines need 16 + 2 * 18 = 52.
  static int linesHeight(const QFontMetrics& fm, const QString& text) {
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    return fm.height() + (lines - 1) * fm.lineSpacing();
  }
  // A line may lose at most two pixels of its descent.
  static bool tooLow(const QFontMetrics& fm, const QString& text, int height) {
    // With 52 needed, a height of 50 still passes and 49 is too low.
    return linesHeight(fm, text) - 2 > height;
  }
  static QString box(const QRect& r) {
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  }
  static QString size(int w, int h) { return QStringLiteral("%1 x %2").arg(w).arg(h); }

 private:
  // The checks are independent casts, not a chain, so a widget gets each one its class matches,
  // and its own findings come before those of its children.
  void visit(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) checkLabel(label);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) checkButton(button);
    if (auto* combo = qobject_cast<QComboBox*>(w)) checkCombo(combo);
    if (auto* slider = qobject_cast<QSlider*>(w)) checkSlider(slider);
    if (auto* tabs = qobject_cast<QTabBar*>(w)) checkTabs(tabs);
    if (auto* group = qobject_cast<QGroupBox*>(w)) checkGroup(group);
    checkMore(w);
    if (auto* table = qobject_cast<QTableView*>(w)) checkTable(table);
    if (auto* tree = qobject_cast<QTreeView*>(w)) checkTree(tree);
    checkSiblings(w);
    for (QObject* child : w->children()) {
      auto* cw = qobject_cast<QWidget*>(child);
      // Dialogs and popups can be children here but are windows of their own, so their contents do
      // not belong to this root.
      if (cw && !cw->isWindow() && cw->isVisible() && !foldedAway(cw)) visit(cw);
    }
  }

  void checkLabel(QLabel* label) {
    const QString text = label->text();
    if (text.isEmpty() || !label->pixmap().isNull()) return;
    QRect box = label->contentsRect();
    const int margin = label->margin();
    box.adjust(margin, margin, -margin, -margin);
    // With AutoText the label itself decides by the look of the text, so the same test is used
    // here; otherwise the tags would be measured as letters.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    int needW = 0, needH = 0;
    if (rich) {
      QTextDocument doc;
      doc.setDefaultFont(label->font());
      doc.setDocumentMargin(0);
      doc.setHtml(text);
      // A wrapped label is laid out at the width it really has, so that missing room shows up as
      // extra lines. Without wrapping, idealWidth below gives the width the text would like.
      if (label->wordWrap()) doc.setTextWidth(box.width());
      needW = int(std::ceil(label->wordWrap() ? doc.size().width() : doc.idealWidth()));
      needH = int(std::ceil(doc.size().height())) - 2;
    } else {
      const QFontMetrics fm(label->font());
      const QString shown = label->hasSelectedText() ? text : plain(text);
      if (label->wordWrap()) {
        // The huge height keeps the rectangle from limiting the text, so the result is as tall as
        // the wrapped lines need at this width.
        const QRect br = fm.boundingRect(QRect(0, 0, box.width(), 100000),
                                         Qt::TextWordWrap | label->alignment(), shown);
        needW = br.width();
        needH = br.height() - 2;
      } else {
        needW = widest(fm, shown);
        needH = linesHeight(fm, shown) - 2;
      }
    }
    // One pixel of width is forgiven: a box of 100 passes text of 101 and reports 102. The two
    // pixels of descent were already taken off needH, so the message adds them back to show the
    // full height.
    if (needW > box.width() + 1 || needH > box.height())
      report(label,
             QStringLiteral("\"%1\" needs %2, has %3")
                 .arg(text.left(60), size(needW, needH + 2), size(box.width(), box.height())));
  }

  void checkButton(QAbstractButton* button) {
    const QString text = plain(button->text());
    if (text.isEmpty() || drawsOwnFace(button)) return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // The style is asked for the contents rectangle of the button's own class, which leaves out
    // the frame or the indicator. Other classes, QToolButton for one, return here unmeasured, and
    // a subclass can cover them in checkMore.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button))
      element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(button))
      element = QStyle::SE_RadioButtonContents;
    else if (!qobject_cast<QPushButton*>(button))
      return;
    const QRect box = button->style()->subElementRect(element, &option, button);
    const QFontMetrics fm(button->font());
    int needW = widest(fm, text);
    // The icon takes its width and a gap of 4: text of 50 beside a 16-pixel icon needs 70.
    if (!button->icon().isNull()) needW += button->iconSize().width() + 4;
    if (needW > box.width() + 1 || tooLow(fm, text, box.height()))
      report(button,
             QStringLiteral("\"%1\" needs %2, has %3")
                 .arg(text, size(needW, linesHeight(fm, text)), size(box.width(), box.height())));
  }

  void checkCombo(QComboBox* combo) {
    const QString text = combo->currentText();
    // An editable box shows its text in a line edit, which scrolls, so a long text there is not a
    // finding. For the others only the current entry is measured, not the rest of the list.
    if (text.isEmpty() || combo->isEditable()) return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.currentText = text;
    option.frame = combo->hasFrame();
    const QRect box = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, combo);
    const QFontMetrics fm(combo->font());
    const int needW = fm.horizontalAdvance(text);
    if (needW > box.width() + 1 || tooLow(fm, text, box.height()))
      report(combo, QStringLiteral("\"%1\" needs %2, has %3")
                        .arg(text, size(needW, fm.height()), size(box.width(), box.height())));
  }

  // Looks only across the groove: the height of a horizontal slider, the width of a vertical one.
  // With a hint of 22 and a maximum of 18, the slider needs 18.
  void checkSlider(QSlider* slider) {
    const QSize least = slider->minimumSizeHint();
    const bool flat = slider->orientation() == Qt::Horizontal;
    const int has = flat ? slider->height() : slider->width();
    // Its least size, or the smaller cap its form gives it.
    const int needs = flat ? qMin(least.height(), slider->maximumHeight())
                           : qMin(least.width(), slider->maximumWidth());
    if (has < needs)
      report(slider, QStringLiteral("%1 pixels across, its handle needs %2 (%3 in %4)")
                         .arg(has)
                         .arg(needs)
                         .arg(box(slider->geometry()), box(slider->parentWidget()->rect())));
  }

  void checkTabs(QTabBar* tabs) {
    const QFontMetrics fm(tabs->font());
    for (int i = 0; i < tabs->count(); ++i) {
      if (!tabs->isTabVisible(i)) continue;
      const QString text = plain(tabs->tabText(i));
      // Along the tab, whichever way the tab bar stands.
      const QRect rect = tabs->tabRect(i);
      // A tab of 24 by 120 has 120 pixels for its text whichever way it stands, and a close button
      // 16 wide leaves 104. The style's padding is not taken off, so only text longer than this
      // remainder is reported.
      int room = qMax(rect.width(), rect.height());
      for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
        if (QWidget* button = tabs->tabButton(i, side)) room -= button->width();
      if (fm.horizontalAdvance(text) > room)
        report(tabs, QStringLiteral("tab \"%1\" needs %2 pixels, has %3")
                         .arg(text)
                         .arg(fm.horizontalAdvance(text))
                         .arg(room));
    }
  }

  void checkGroup(QGroupBox* group) {
    const QString text = plain(group->title());
    if (text.isEmpty()) return;
    const QFontMetrics fm(group->font());
    int need = fm.horizontalAdvance(text);
    // A checkable title shares its line with the indicator: a title of 80 beside an indicator of
    // 13 needs 80 + 13 + 4 = 97.
    if (group->isCheckable())
      need += group->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, group) + 4;
    if (need > group->width())
      report(group, QStringLiteral("title \"%1\" needs %2 pixels, has %3")
                        .arg(text)
                        .arg(need)
                        .arg(group->width()));
  }

  // Cells of the rows in view: a wrapped text must not need more lines
  // than its row shows, nor break inside a word.
  void checkTable(QTableView* table) {
    // Without word wrap a cell stays on one line, so neither finding below can arise.
    if (!table->model() || !table->wordWrap()) return;
    const QFontMetrics fm(table->font());
    // The margin an item view keeps on each side of its text; it is taken off twice, so a margin
    // of 3 leaves 94 pixels in a cell 100 wide.
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int bottom = table->viewport()->height();
    // rowAt gives -1 when no row lies at the top edge, as in an empty table; qMax turns that into
    // 0 and the row count then ends the loop.
    for (int row = qMax(0, table->rowAt(0));
         row < table->model()->rowCount() && table->rowViewportPosition(row) < bottom; ++row) {
      for (int column = 0; column < table->model()->columnCount(); ++column) {
        if (table->isColumnHidden(column)) continue;
        const QModelIndex index = table->model()->index(row, column);
        const QString text = index.data(Qt::DisplayRole).toString();
        // A widget set on a cell covers the text, and it is checked by itself when the walk
        // reaches it as a child of the viewport.
        if (text.isEmpty() || table->indexWidget(index)) continue;
        const QRect cell = table->visualRect(index);
        const int room = cell.width() - 2 * margin;
        const QRect wrapped = fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text);
        // Needs its own test, because the rectangle above keeps a long word whole on one line: its
        // height would look right although the word is wider than the cell.
        bool midWord = false;
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+"))))
          midWord |= fm.horizontalAdvance(word) > room;
        if (wrapped.height() > cell.height() || midWord)
          report(table, QStringLiteral("cell %1,%2 \"%3\" %4")
                            .arg(row)
                            .arg(column)
                            .arg(text.left(60),
                                 midWord ? QStringLiteral("wraps inside a word")
                                         : QStringLiteral("wraps into a line its row cuts")));
      }
      // A row that reaches the bottom edge is the last in view. It has been checked by now, even
      // when partly cut off, since its cells are measured at full height.
      if (table->rowViewportPosition(row) + table->rowHeight(row) >= bottom) break;
    }
  }

  // Items elided although the pane would show them whole: the text room
  // the style gives the item (a selected one's border included) against
  // its text, and the room right of the item.
  void checkTree(QTreeView* tree) {
    if (!tree->model()) return;
    const QFontMetrics fm(tree->font());
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    const int right = tree->viewport()->width();
    // Starts at the item in the top left corner and steps down through the items as the tree shows
    // them, so children of collapsed items are not visited. An invalid index, at the end or in an
    // empty tree, stops the loop.
    for (QModelIndex index = tree->indexAt(QPoint(1, 1)); index.isValid();
         index = tree->indexBelow(index)) {
      const QRect cell = tree->visualRect(index);
      if (cell.top() >= tree->viewport()->height()) break;
      // Filled in by hand the way the view would describe the item, because the style works out
      // the text rectangle from the icon, the state and the font given here.
      QStyleOptionViewItem option;
      option.initFrom(tree->viewport());
      option.widget = tree;
      option.index = index;
      option.rect = cell;
      option.text = index.data(Qt::DisplayRole).toString();
      option.font = tree->font();
      option.fontMetrics = fm;
      option.features = QStyleOptionViewItem::HasDisplay;
      option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
      if (!index.data(Qt::DecorationRole).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(16, 16);
      }
      if (tree->selectionModel() && tree->selectionModel()->isSelected(index))
        option.state |= QStyle::State_Selected;
      if (option.text.isEmpty()) continue;
      const QRect text = tree->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
      // How many pixels the text lacks: text of 90 in a rectangle of 80 with margins of 3 lacks 90
      // - 74 = 16.
      const int shortBy = fm.horizontalAdvance(option.text) - (text.width() - 2 * margin);
      // Reported only if the cell could grow by that much inside the pane. Lacking 16 with its
      // right edge at 150, an item is a finding in a pane 200 wide but not in one 160 wide, where
      // eliding cannot be avoided.
      if (shortBy > 0 && cell.right() + shortBy <= right)
        report(tree, QStringLiteral("item \"%1\" elided in %2 pixels, the pane has room")
                         .arg(option.text)
                         .arg(cell.width()));
    }
  }

  // A widget its form caps at no width or no height: put away on purpose.
  static bool foldedAway(const QWidget* w) {
    return w->maximumWidth() == 0 || w->maximumHeight() == 0;
  }

  // Searches nested layouts too, because their widgets are children of the same parent widget and
  // can run into each other just as well. A null layout holds nothing.
  static bool inLayout(const QLayout* layout, const QWidget* w) {
    for (int i = 0; layout && i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->widget() == w) return true;
      if (item->layout() && inLayout(item->layout(), w)) return true;
    }
    return false;
  }

  // Two visible children of one layout drawn over each other: the layout
  // was given less room than they need.
  void checkSiblings(QWidget* parent) {
    const QLayout* layout = parent->layout();
    if (!layout) return;
    QList<QWidget*> laid;
    for (QObject* child : parent->children()) {
      auto* cw = qobject_cast<QWidget*>(child);
      // Children placed by hand, such as overlays, are left out because they may lie over others
      // on purpose.
      if (cw && !cw->isWindow() && cw->isVisible() && !cw->size().isEmpty() && !foldedAway(cw) &&
          inLayout(layout, cw))
        laid << cw;
    }
    // Starting j after i compares each pair once and no widget with itself. Neighbours that only
    // touch do not intersect: one 50 wide at x 0 ends at pixel 49, and the next starts at 50.
    for (int i = 0; i < laid.size(); ++i)
      for (int j = i + 1; j < laid.size(); ++j)
        if (laid[i]->geometry().intersects(laid[j]->geometry()))
          report(parent, QStringLiteral("%1 (%2) and %3 (%4) overlap")
                             .arg(name(laid[i]), box(laid[i]->geometry()), name(laid[j]),
                                  box(laid[j]->geometry())));
  }

  // Both serve the walk in progress: path stops climbing at m_root, and report appends to m_found,
  // which walk returns as a copy.
  QWidget* m_root = nullptr;
  QStringList m_found;
};

}  // namespace dj::test
