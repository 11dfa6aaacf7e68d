/*
 * Fills the effects page and turns its signals into edits of the effect in the current list row.
 * Selecting a row runs currentCustomEffectChanged, which loads the property widgets and has
 * showFilters build one tab per filter; the other slots then write to that effect at once. A list
 * row doubles as the effect's index in m_effects, and a tab index as the filter's index in the
 * chain, so a change on one side must be followed on the other. m_loading tells the page's own
 * widget updates from the user's.
 */
#include "effecteditor/settingseffects.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGroupBox>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/zpfilterbase.h"
#include "effecteditor/alwaysshowcornerwidgetstyle.h"
#include "effecteditor/widgets/effecteditorstyles.h"
#include "ui_settingseffects.h"

namespace dj::audio {

namespace {

// Marks the empty tabs the page makes for filters without a pane.
constexpr const char* kPlaceholder = "effectsPagePlaceholder";

// The context is spelled out because tr() would look under the qualified class name,
// dj::audio::settings_effects.
QString translated(const char* text) {
  return QCoreApplication::translate("settings_effects", text);
}

// An unset property reads as an invalid QVariant, whose toBool() is false, so a filter's own pane
// and a null widget both answer false.
bool isPlaceholder(const QWidget* widget) {
  return widget && widget->property(kPlaceholder).toBool();
}

// The settings tab already frames the page: the list, the panes and their
// groups take its width nearly to the edges, so that their titles fit beside
// each other on the smallest window.
void setSideMargins(QLayout* layout, int margin = 0) {
  // A fresh placeholder has no layout, and addFilterTab passes its null on to here.
  if (!layout) return;
  const QMargins margins = layout->contentsMargins();
  layout->setContentsMargins(margin, margins.top(), margin, margins.bottom());
}

}  // namespace

settings_effects::settings_effects(EffectConfig* effects, QWidget* parent)
    : settings_panel(Settings_Effects, parent),
      m_form(std::make_unique<Ui::settings_effects>()),
      m_effects(effects) {
  m_form->setupUi(this);
  setSideMargins(m_form->horizontalLayout_2);
  setSideMargins(m_form->verticalLayout_4);
  m_form->_smoothGroupBox->setStyleSheet(QString::fromLatin1(styles::kSmoothingGroup));

  FilterTabWidget* tabs = m_form->tabWidget;
  m_addButton = new QPushButton(translated("+"), tabs);
  m_addButton->setObjectName(QStringLiteral("addFilterPushButton"));
  m_addButton->setMaximumWidth(32);
  tabs->setCornerWidget(m_addButton, Qt::TopRightCorner);
  connect(m_addButton, &QPushButton::clicked, this, &settings_effects::addFilter);
  connect(tabs, &QTabWidget::tabCloseRequested, this, &settings_effects::removeFilter);
  connect(tabs, &FilterTabWidget::tabMoved, this, &settings_effects::moveFilter);
  // The count has to start at zero, because tab indexes are passed to the effect as chain
  // positions.
  tabs->clear();

  // setStyle takes no ownership, so the page holds the style and has to keep it for as long as the
  // tab widget lives.
  m_cornerStyle = std::make_unique<AlwaysShowCornerWidgetStyle>(tabs->style()->name());
  tabs->setStyle(m_cornerStyle.get());
  setStyleSheet(QString::fromLatin1(styles::kEffectEditor));
  m_form->_detailWidget->hide();

  connect(m_form->_createEffectPushButton, &QPushButton::clicked, this,
          &settings_effects::createCustomEffect);
  connect(m_form->_deleteEffectPushButton, &QPushButton::clicked, this,
          &settings_effects::removeCustomEffect);
  connect(m_form->_customFilterListWidget, &QListWidget::currentRowChanged, this,
          &settings_effects::currentCustomEffectChanged);
  connect(m_form->_currentEffectName, &QLineEdit::textChanged, this,
          &settings_effects::currentCustomEffectNameChanged);
  connect(m_form->_allwaysEnabledCheckBox, &QCheckBox::toggled, this,
          &settings_effects::receiveAllwaysEnabled);
  connect(m_form->_hiddenCheckBox, &QCheckBox::toggled, this,
          &settings_effects::receiveHiddenEnabled);
  connect(m_form->_effectOnTransitionTimeSpinBox, &QSpinBox::valueChanged, this,
          &settings_effects::receiveOnTransitionTimeChanged);
  connect(m_form->_effectOffTransitionTimeSpinBox, &QSpinBox::valueChanged, this,
          &settings_effects::receiveOffTransitionTimeChanged);
  connect(m_form->_smoothGroupBox, &QGroupBox::toggled, this,
          &settings_effects::receiveSmoothingEnabledChanged);
  connect(m_form->_smoothingHorizontalSlider, &QSlider::valueChanged, this,
          &settings_effects::receiveSmoothingFactorChanged);
  // Comes after the connections, so that any row change from here on reaches
  // currentCustomEffectChanged.
  refill();
}

settings_effects::~settings_effects() {
  // The panes go back to their filters (no parent); the tab widget goes
  // before the style it uses.
  clearTabs();
  // removeTab leaves a page as a child of QTabWidget's inner stack, so the cleared panes are found
  // there. Placeholders keep their parent and are deleted with the tab widget below.
  if (auto* stack =
          m_form->tabWidget->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly))
    for (QWidget* pane : stack->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!isPlaceholder(pane)) pane->setParent(nullptr);
  // The members are destroyed before the base class deletes the child widgets, so without this
  // delete m_cornerStyle would go while the tab widget still used it.
  delete m_form->tabWidget;
}

CAudioEffectZPEffect* settings_effects::currentEffect() const {
  if (!m_effects) return nullptr;
  return m_effects->effectAt(m_form->_customFilterListWidget->currentRow());
}

void settings_effects::save_settings() {
  const int row = m_form->_customFilterListWidget->currentRow();
  // With no row selected there is no effect to announce, yet the signal below still goes out.
  if (row >= 0 && m_effects) m_effects->editCustomEffect(row);
  emit app_settings::instance().settings_changed(Settings_Effects);
}

// ---- the list ---------------------------------------------------------------

void settings_effects::refill() {
  // Clearing a list that has a current row reports row -1 to currentCustomEffectChanged, which
  // hides the details and clears the tabs. A caller that wants a selection has to set it after the
  // refill.
  m_form->_customFilterListWidget->clear();
  if (m_effects) m_form->_customFilterListWidget->addItems(m_effects->effectNames());
}

// Gives the new effect the first free number: with 1 and 3 taken it becomes number 2. The name is
// settled before the effect joins the list, so the search can't meet the effect itself.
void settings_effects::createCustomEffect(bool) {
  if (!m_effects) return;
  auto* effect = new CAudioEffectZPEffect(0);
  const QString stem = translated("Custom effect ");
  for (int n = 1;; ++n) {
    const QString name = stem + QString::number(n);
    if (m_effects->indexOfName(name) == -1) {
      effect->setName(name);
      break;
    }
  }
  m_effects->addCustomEffect(effect);
  refill();
  // The row is found by the new name, not by assuming where the list put the effect. Making it
  // current loads its details through currentCustomEffectChanged.
  const QList<QListWidgetItem*> items =
      m_form->_customFilterListWidget->findItems(effect->getName(), Qt::MatchExactly);
  if (!items.isEmpty()) m_form->_customFilterListWidget->setCurrentItem(items.first());
}

void settings_effects::removeCustomEffect(bool) {
  const int row = m_form->_customFilterListWidget->currentRow();
  if (row < 0 || !m_effects) return;
  // The effect's filters, and with them their panes, go with it.
  clearTabs();
  // The row was read before anything changed. The refill must follow, or the rows after the
  // removed one would stand for the wrong effects.
  m_effects->removeCustomEffect(row);
  refill();
}

void settings_effects::currentCustomEffectChanged(int row) {
  CAudioEffectZPEffect* effect = m_effects ? m_effects->effectAt(row) : nullptr;
  if (row < 0 || !effect) {
    m_form->_detailWidget->hide();
    showFilters(nullptr);
    return;
  }
  // The setters below emit the same signals as the user's edits. Without the flag those slots
  // would write the values back, and rounded: a smoothing factor of 0.5 on a slider with maximum
  // 99 gives position 49, which would return as about 0.495.
  m_loading = true;
  m_form->_detailWidget->show();
  m_form->_currentEffectName->setText(m_form->_customFilterListWidget->item(row)->text());
  m_form->_allwaysEnabledCheckBox->setChecked(effect->isAllwayEnabled());
  m_form->_hiddenCheckBox->setChecked(effect->isHidden());
  m_form->_effectOnTransitionTimeSpinBox->setValue(effect->getOnTransitionTime());
  m_form->_effectOffTransitionTimeSpinBox->setValue(effect->getOffTransitionTime());
  m_form->_smoothGroupBox->setChecked(effect->isSmoothingEnabled());
  const int maximum = m_form->_smoothingHorizontalSlider->maximum();
  // The cast drops the fraction, so the handle may stand slightly below the stored factor; the
  // effect keeps its exact factor until the user moves the slider.
  m_form->_smoothingHorizontalSlider->setValue(int(effect->getSmoothFactor() * maximum));
  showFilters(effect);
  m_loading = false;
}

// Runs on each change of the text, so a name is taken over as it is typed. An empty or used name
// is skipped and the effect keeps its last accepted one: with "Echo" in use, typing "Echo2" leaves
// the effect at "Ech" for one keystroke, then renames it to "Echo2".
void settings_effects::currentCustomEffectNameChanged(const QString& text) {
  if (m_loading || !m_effects) return;
  CAudioEffectZPEffect* effect = currentEffect();
  if (!effect || text.isEmpty() || m_effects->indexOfName(text) != -1) return;
  effect->setName(text);
  // The item has to follow, since currentCustomEffectChanged fills the name field from the item's
  // text and not from the effect.
  m_form->_customFilterListWidget->currentItem()->setText(text);
}

// ---- the properties -----------------------------------------------------------

void settings_effects::receiveAllwaysEnabled(bool on) {
  if (m_loading) return;
  if (CAudioEffectZPEffect* effect = currentEffect()) effect->setAllwayEnabled(on);
}

void settings_effects::receiveHiddenEnabled(bool hidden) {
  if (m_loading) return;
  if (CAudioEffectZPEffect* effect = currentEffect()) effect->setHidden(hidden);
}

void settings_effects::receivePriorityChanged(int priority) {
  if (m_loading) return;
  if (CAudioEffectZPEffect* effect = currentEffect()) effect->setPriority(priority);
}

void settings_effects::receiveOnTransitionTimeChanged(int ms) {
  if (m_loading) return;
  if (CAudioEffectZPEffect* effect = currentEffect()) effect->setOnTransitionTime(ms);
}

void settings_effects::receiveOffTransitionTimeChanged(int ms) {
  if (m_loading) return;
  if (CAudioEffectZPEffect* effect = currentEffect()) effect->setOffTransitionTime(ms);
}

void settings_effects::receiveSmoothingEnabledChanged(bool on) {
  if (m_loading) return;
  if (CAudioEffectZPEffect* effect = currentEffect()) effect->setSmoothingEnabled(on);
}

void settings_effects::receiveSmoothingFactorChanged(int value) {
  if (m_loading) return;
  const int maximum = m_form->_smoothingHorizontalSlider->maximum();
  // Reverses the scaling done on loading: position 25 of 100 gives 0.25. Dividing as integers
  // would give 0 for every position below the maximum.
  if (CAudioEffectZPEffect* effect = currentEffect())
    effect->setSmoothFactor(float(value) / float(maximum));
}

// ---- the filters ------------------------------------------------------------------

void settings_effects::addFilter(bool) {
  // The chosen menu text goes to createFilterByName as it stands, so these are lookup keys as well
  // as labels and must not be translated.
  static const char* const kNames[] = {"BitCrush", "ChorusFlanger", "Delay",  "Dynamics", "ParamEQ",
                                       "Phaser",   "Resonance",     "Reverb", "AGC"};
  QMenu menu(this);
  for (const char* name : kNames) menu.addAction(QString::fromLatin1(name));
  QAction* chosen = MessageBoxProvider::execMenu(menu, QCursor::pos());
  // Null means the menu was closed without a choice.
  if (!chosen) return;
  // The menu ran modally: take the effect current now.
  CAudioEffectZPEffect* effect = currentEffect();
  if (!effect) return;
  const QString name = chosen->text();
  const float rate = float(app_settings::published()->output_samplerate);
  ZPFilterBase* filter = ZPFilterBase::createFilterByName(name, rate, 2);
  if (!filter) return;
  filter->createEditorWidget(nullptr);
  // A refused filter still belongs to this method, which has to delete it; an accepted one is left
  // to the effect.
  if (!effect->addFilter(filter)) {
    delete filter;
    return;
  }
  addFilterTab(filter, name);
  m_form->tabWidget->setCurrentIndex(m_form->tabWidget->count() - 1);
}

void settings_effects::removeFilter(int index) {
  CAudioEffectZPEffect* effect = currentEffect();
  if (!effect) return;
  // The QPointer turns null if removing the filter deletes the pane, which tells the two outcomes
  // apart below.
  QPointer<QWidget> pane = m_form->tabWidget->widget(index);
  if (!effect->removeFilter(index)) {
    showFilters(effect);
    return;
  }
  // A filter deleted at once took its pane and so its tab with it.
  if (pane) {
    // The tab is looked up again by its pane, because index was only sure to be right before the
    // removal.
    const int at = m_form->tabWidget->indexOf(pane);
    if (at >= 0) takeTab(at);
  }
  // Catches any remaining difference: removing one of three filters must leave two tabs, whichever
  // way the pane went.
  if (m_form->tabWidget->count() != effect->filters().size()) showFilters(effect);
}

void settings_effects::moveFilter(int from, int to) {
  CAudioEffectZPEffect* effect = currentEffect();
  if (!effect) return;
  // The tab bar has moved its tab: a drag moves it to a neighbour, but a
  // move over several places shifts the tabs between, so the chain follows
  // neighbour by neighbour. A refused swap puts the tabs back.
  const int step = to > from ? 1 : -1;
  // Moving tab 0 to 3 swaps 0-1, 1-2 and 2-3, which turns A B C D into B C D A, just as the tab
  // bar shows it. If a later swap is refused, the earlier ones stay done, and the rebuild shows
  // the chain as it then is.
  for (int at = from; at != to; at += step) {
    if (!effect->swapFilters(at, at + step)) {
      showFilters(effect);
      return;
    }
  }
}

void settings_effects::showFilters(CAudioEffectZPEffect* effect) {
  // One layout and paint for the whole chain, not one per tab.
  m_form->tabWidget->setUpdatesEnabled(false);
  // Clearing first puts the old placeholders into m_spareTabs, where addFilterTab can reuse them
  // for the new chain.
  clearTabs();
  if (effect)
    for (ZPFilterBase* filter : effect->filters()) addFilterTab(filter, filter->name());
  m_form->tabWidget->setUpdatesEnabled(true);
}

// Uses the filter's own pane if it has one, then a spare placeholder, and makes a new placeholder
// last. Each filter gets a tab in every case, or the later tab indexes would no longer match the
// chain.
void settings_effects::addFilterTab(ZPFilterBase* filter, const QString& label) {
  QWidget* pane = filter->createEditorWidget(nullptr);
  if (!pane && !m_spareTabs.isEmpty()) pane = m_spareTabs.takeLast();
  if (!pane) {
    pane = new QWidget;
    // takeTab and the destructor go by this mark to decide which widgets the page keeps as its
    // own.
    pane->setProperty(kPlaceholder, true);
  }
  setSideMargins(pane->layout());
  // The pane's frame keeps a few pixels round the groups inside it.
  if (auto* enabled = pane->findChild<QGroupBox*>(QStringLiteral("_filterEnabledGroupBox")))
    setSideMargins(enabled->layout(), 3);
  m_form->tabWidget->addTab(pane, label);
}

void settings_effects::takeTab(int index) {
  // Read before removeTab, after which the index means the next tab or none.
  QWidget* pane = m_form->tabWidget->widget(index);
  m_form->tabWidget->removeTab(index);
  if (isPlaceholder(pane)) m_spareTabs << pane;  // kept, already polished, for the next empty tab
  // A filter's pane stays a hidden child of the tab widget's stack while
  // the page lives (moving it out and back re-polishes its whole tree);
  // the page never deletes it, and its filter may at any time.
}

void settings_effects::clearTabs() {
  // Goes from the last tab down so that no removal shifts a tab still to be taken. Counting up
  // over three tabs would take the first, then the third, and miss the second.
  for (int i = m_form->tabWidget->count() - 1; i >= 0; --i) takeTab(i);
}

}  // namespace dj::audio
