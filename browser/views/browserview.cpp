/*
 * Builds the browser panel, with the folder tree, the track table and the search and cover pane in
 * a row, and connects their signals, the library's and the main window's to the panel's slots. The
 * constructor makes the widgets first, then buildLayout arranges them, and only after that is the
 * library connected, the settings applied and the first tree row selected, because these steps use
 * what came before. Menu options are read from the library while the menus are built, kept in
 * m_storedOptions and compared with the menus again in the destructor. Two sliders stand in for
 * the views' hidden vertical scroll bars, each pair keeping the other in step. On channel 0 the
 * colours follow the focused pane, and a change of the browser settings applies them anew and may
 * move the library to another file.
 */
#include "browser/views/browserview.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QUuid>
#include <QVBoxLayout>

#include "app/appsettings.h"
#include "app/findparent.h"
#include "app/learnaction.h"
#include "app/logger.h"
#include "app/messageboxprovider.h"
#include "browser/models/browsermodel.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/iconbutton.h"
#include "browser/views/menustyles.h"
#include "browser/views/trackitemdelegate.h"
#include "browser/views/tracklistview.h"
#include "library/yplaylistdatabase.h"
#include "skin/model/viewhub.h"

namespace dj::view {

namespace {

using dj::dbase::YPlaylistDatabase;

YPlaylistDatabase* db() { return YPlaylistDatabase::instance(); }

// The group the destructor passes when it queues the options; the reads in this file pass the key
// alone.
const QString kGroup = QStringLiteral("BROWSER");
// The background of the pane without the focus; the focused one gets highlightColour().
const QString kBase = QStringLiteral("#000000");
const QString kDefaultHighlight = QStringLiteral("#1F1F1F");

const char* const kHeaderStyle =
    "QHeaderView{background: transparent;}QHeaderView::section {background-color: "
    "qlineargradient(x1:0,y1:1,x2:1,y2:1, stop:0 #499EB5, stop:1 #1C1A1E) "
    ";padding-right:4px;padding-left:4px;border-bottom:0px solid #000000;border-top:0px solid "
    "#000000;border-left:1px solid #000000;border-right: 1px solid #000000;  "
    "margin-top:0px;margin-left:2px;margin-right:2px;margin-bottom:0px;color:white;}";

// The table's horizontal bar keeps this text. The tree's bar starts with it and, on channel 0,
// gets one in the focus colour from HighlightFocusedPane.
const char* const kHorizontalScrollStyle =
    "QScrollBar:horizontal { border-image: url(:/sampler/h_scroll_bgnd.png) ; height: 14px;  "
    "margin: 0px 14px 0px 14px;} QScrollBar::handle:horizontal {min-width:6px; "
    "max-width:6px;height: 14px;  border-image:url(:/sampler/h_scroll_thumb.png)no-repeat; "
    "border-left: 1px transparent;border-right: 1px transparent; margin: 1px 0px 1px 0px; }  "
    "QScrollBar::add-line:horizontal {  border: 0px solid transparent; background: "
    "transparent;  width: 10px; subcontrol-position: right; subcontrol-origin: margin;} "
    "QScrollBar::sub-line:horizontal {  border: 0px solid transparent; background: "
    "transparent;  width: 10px; subcontrol-position: left;  subcontrol-origin: margin;} "
    "QScrollBar:left-arrow:horizontal {width:0px; height: 0px;}QScrollBar::right-arrow:horizontal "
    "{width:0px; height: 0px;}QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {  "
    "  background: none;} ";

// The sliders' look until HighlightFocusedPane gives them a colour and width of their own; that
// method returns at once on another channel than 0, so there this text stays.
const char* const kSliderStyle =
    "QSlider::groove:vertical {background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, "
    "fy:0.5,stop:0 #8B8B87, stop:1 #4F5348 );width:2px;}QSlider::handle:vertical {  background: "
    "#82E8FF; border: 0px solid #5c5c5c; width:14px; height:6px;  margin: 0 -6px;}";

const char* const kSearchLabelStyle =
    "QLabel {background-color: qlineargradient(x1:0,y1:1,x2:1,y2:1, stop:0 #499EB5, stop:1 "
    "#1C1A1E) ; margin-right:4px; margin-left:4px; padding-left: 2px;}";

const char* const kSearchEditStyle =
    "QLineEdit#searchbar{margin-left:2px;border-image: "
    "url(:/sampler/search_box_bgnd.png);selection-background-color:qlineargradient(x1:0,y1:1,x2:"
    "1, y2:1, stop:0 #1f1c1e, stop:1 #b3b3b3);}QLineEdit QMenu {background:#1f1c1e;color:white;}"
    "QLineEdit QMenu::item{background:#1f1c1e;color:white;}QLineEdit "
    "QMenu::item:selected{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1f1c1e, "
    "stop:1 #b3b3b3);}QLineEdit QMenu::item:disabled{color:gray;}";

const char* const kTrackTableStyle = "QTableView {background:#000000;}";

// The menus: the track menu's own text and the text the other menus use,
// which differs only in how a disabled item looks.
const QString kTrackMenuStyle = QString(kLibraryMenuStyle) + "QMenu::item:disabled{color:gray;}";
const QString kMenuStyle = QString(kLibraryMenuStyle) + "QMenu::item:disabled{background:gray;}";

// The check indicators of the fade-length ("exclusive") and the search
// options ("non-exclusive") menus.
QString indicatorStyle(const QString& kind) {
  // One arg() call replaces every %1 in the text, so the kind is passed once: "exclusive" turns
  // each selector into "QMenu::indicator:exclusive:...". The kinds match what Qt calls the
  // indicators of exclusive and independent actions; with the wrong one the images would not show.
  return kMenuStyle +
         QStringLiteral(
             "QMenu::indicator:%1:unchecked {image: "
             "url(:/sampler/checkbox_normal_settings.png);\t}QMenu::indicator:%1:unchecked:"
             "selected {image: url(:/sampler/checkbox_normal_settings.png);}QMenu::indicator:%1:"
             "checked {image: url(:/sampler/checkbox_selected_settings.png);}QMenu::indicator:%1:"
             "checked:selected {image: url(:/sampler/checkbox_selected_settings.png);}")
             .arg(kind);
}

// Starts by closing the declaration and the rule that kTreeHead leaves open, so it is valid only
// behind kTreeHead and a colour.
const char* const kTreeTail =
    " ;}QTreeView::item {height: 16; margin-top: 2px;margin-right: "
    "0px}QTreeView::item:selected {background:qradialgradient(cx:0, cy:1, radius:0.5, stop:0 "
    "#396068, stop:0.5 #6A6A69, stop:1 #396068) ; border:1px solid "
    "transparent;}QTreeView::branch:has-children:!has-siblings:closed, "
    "QTreeView::branch:closed:has-children:has-siblings {border-image: none;image: "
    "url(:/sampler/arrow_closed.png);}QTreeView::branch:open:has-children:!has-siblings, "
    "QTreeView::branch:open:has-children:has-siblings {border-image: none;image: "
    "url(:/sampler/arrow_open.png);}QHeaderView::section "
    "{border-image:url(:/sampler/header_bgnd.png)repeat;padding-left:4px;}QHeaderView{border-"
    "image:url(:/sampler/header_bgnd.png);}";

// Ends in the middle of a declaration: a colour must follow, then kTreeTail. With #1F1F1F the
// joint reads "background: #1F1F1F ;}".
const char* const kTreeHead =
    "QTreeView {show-decoration-selected:1;border:0px solid "
    "transparent;margin-right:3px;margin-left:3px; background:";

// Open-ended like kTreeHead: the colour and then kScrollTail complete the rule.
const char* const kTreeScrollHead =
    "QScrollBar:horizontal { border-image: url(:/sampler/h_scroll_bgnd.png) ; height: 14px;  "
    "margin: 0px 0px 0px 0px; background:";

const char* const kScrollTail =
    " ; } QScrollBar::handle:horizontal {min-width:6px; max-width:6px;height: 14px;  "
    "border-image:url(:/sampler/h_scroll_thumb.png)no-repeat; border-left: 1px "
    "transparent;border-right: 1px transparent; margin: 1px 0px 1px 0px; }  "
    "QScrollBar::add-line:horizontal {  border: 0px solid transparent; background: "
    "transparent;  width: 10px; subcontrol-position: right; subcontrol-origin: margin;} "
    "QScrollBar::sub-line:horizontal {  border: 0px solid transparent; background: "
    "transparent;  width: 10px; subcontrol-position: left;  subcontrol-origin: margin;} "
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {    background: none;} ";

// Used three ways: as the menu's texts, as the text stored under "FADE LENGTH", and by position,
// since applyFadeLength looks up the seconds in an array of the same order. A length added here
// needs its number at the same place there.
const QStringList kFadeLengths = {"0s", "1s", "2s", "4s", "8s", "16s"};

// One search option: the label as it stands before translation, and the key its setting has in the
// library.
struct SearchField {
  const char* text;
  // Part of the stored data, "&" included: with a changed key the setting stored under the old one
  // is no longer found.
  const char* key;
};
// The order counts: buildSearchOptionsMenu appends one action per entry to searchFieldActions, and
// optionTexts pairs the two again by index. The first argument of QT_TRANSLATE_NOOP has to stay
// the class's translation context, as tr() looks the labels up under it.
constexpr SearchField kSearchFields[] = {
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Title"), "SEARCHBY&TITLE"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Artist"), "SEARCHBY&ARTIST"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&File Name"), "SEARCHBY&FILE NAME"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Album"), "SEARCHBY&ALBUM"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Genre"), "SEARCHBY&GENRE"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Year"), "SEARCHBY&YEAR"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&BPM"), "SEARCHBY&BPM"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Comment"), "SEARCHBY&COMMENT"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Album Artist"), "SEARCHBY&ALBUM ARTIST"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Track Number"), "SEARCHBY&TRACK NUMBER"},
    {QT_TRANSLATE_NOOP("dj::view::browser_view", "&Key"), "SEARCHBY&KEY"},
};

// Reads the published settings at each call, so a new colour takes effect the next time the panes
// are coloured.
QString highlightColour() {
  const QString name = app_settings::published()->browser_options.highlightColor;
  return name.isEmpty() ? kDefaultHighlight : name;
}

// Turns image names into resource paths, "search2" into ":/sampler/search2.png". An empty name
// stays an empty path, which is how a button goes without one of its images.
IconButton* sampler(const QString& normal, const QString& disabled, const QString& hover,
                    const QString& pressed) {
  const auto path = [](const QString& name) {
    return name.isEmpty() ? QString() : QStringLiteral(":/sampler/%1.png").arg(name);
  };
  // The button has no parent yet; it gets one when buildLayout adds it to the button bar or the
  // search row.
  return new IconButton(path(normal), path(disabled), path(hover), path(pressed));
}

}  // namespace

browser_view::browser_view(QWidget* parent, const QString& definition) : QWidget(parent) {
  // 1. The definition: channel; font family; bright-text colour.
  const QStringList fields = definition.split(QLatin1Char(';'));
  // A definition with fewer fields is accepted, the rest counting as empty: "1;Arial" has fields 0
  // and 1, and field(2) gives an empty text and with it an invalid bright-text colour. As the
  // split is at each ";", a font family cannot contain one.
  const auto field = [&fields](int i) { return i < fields.size() ? fields[i] : QString(); };
  m_channel = parse_channel(field(0));
  m_fontFamily = field(1);
  m_textColour = QColor::fromString(field(2));
  // A font that names only its family: everything else comes from the
  // widget it is set on.
  const QFont font(m_fontFamily);

  // 2. to 5.
  panelId = QUuid::createUuid().toString();
  baseWidth = width();
  baseHeight = height();

  QLinearGradient gradient(0, 0.5, 1, 0.5);
  // Makes the coordinates fractions of the painted area, so that 0 to 1 spans its whole width. In
  // the default mode they would be pixels, and the colour change would take place within a single
  // one.
  gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
  gradient.setColorAt(0, QColor("#499EB5"));
  gradient.setColorAt(1, QColor("#1C1A1E"));
  QPalette palette;
  palette.setBrush(QPalette::All, QPalette::Text, Qt::white);
  palette.setBrush(QPalette::All, QPalette::Window, QColor("#000000"));
  palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(gradient));
  palette.setBrush(QPalette::All, QPalette::BrightText, m_textColour);
  palette.setBrush(QPalette::All, QPalette::WindowText, Qt::white);
  palette.setBrush(QPalette::All, QPalette::Midlight, Qt::transparent);
  palette.setBrush(QPalette::All, QPalette::Dark, Qt::transparent);
  palette.setBrush(QPalette::All, QPalette::Mid, Qt::transparent);
  palette.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(Qt::white));

  // 6. to 8.: the splitter, and the tree with its slider.
  mainSplitter = new QSplitter(this);
  treeScrollSlider = new QSlider(Qt::Vertical);
  treeScrollSlider->setStyleSheet(kSliderStyle);
  treeScrollSlider->hide();
  // A vertical QSlider has its minimum at the bottom. Inverted, the minimum is at the top, as on
  // the scroll bar it stands for, and both can share the same values.
  treeScrollSlider->setInvertedAppearance(true);

  treeView = new ExplorerTreeView(font, this, m_channel);
  treeView->horizontalScrollBar()->setStyleSheet(kHorizontalScrollStyle);
  // Hidden, the bar still holds the view's range and position. The slider takes both from its
  // signals below, and the view scrolls when the bar's value is set.
  treeView->verticalScrollBar()->hide();
  treeView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  treeView->setPalette(palette);
  // Both signals go to the same slot: sliderMoved comes while the handle is dragged, valueChanged
  // also with keys, the wheel or a value set by code. A position that comes twice does no harm, as
  // the bar ignores the value it already has.
  connect(treeScrollSlider, &QSlider::sliderMoved, this, &browser_view::treeVertSliderChanged);
  connect(treeScrollSlider, &QSlider::valueChanged, this, &browser_view::treeVertSliderChanged);
  connect(treeView->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &browser_view::setTreeVertScrollVisible);
  connect(treeView->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &browser_view::treeVertScrollChanged);
  connect(treeView, &ExplorerTreeView::updateTracksTable, this, &browser_view::UpdateTracksTables);
  // The list shown is still the renamed playlist's, under its new file.
  connect(treeView, &ExplorerTreeView::playlistRenamed, this,
          [this](const QString& from, const QString& to) {
            trackTable->trackModel()->renameSource(from, to);
          });
  connect(treeView->browserModel(), &dj::dbase::BrowserModel::updateTracksTable, this,
          &browser_view::updateTableViewSlot);
  connect(treeView->browserModel(), &dj::dbase::BrowserModel::playlistNotChanged, this,
          &browser_view::sendBrowserError);

  // 9. to 11.
  treeHeaderLabel = new QLabel;
  treeHeaderLabel->setPalette(palette);
  // Must come before buildPlaylistMenu, which puts this menu into its own and checks one of its
  // items from the stored length.
  buildFadeLengthMenu();
  buildPlaylistMenu();
  clearPlayedButton = sampler("clear_played_normal", "clear_played_disabled", "clear_played_hover",
                              "clear_played_pressed");
  clearPlayedButton->setToolTip(tr("Clear Played Tracks"));
  clearPlayedButton->hide();
  connect(clearPlayedButton, &QAbstractButton::clicked, this, &browser_view::ClearPlayedTracks);

  // 12. to 16.: the right pane's search row.
  rightPane = new QWidget(this);
  rightPane->setPalette(palette);
  searchLabel = new QLabel(tr("SEARCH:"));
  searchLabel->setPalette(palette);
  searchLabel->setFont(font);
  searchLabel->setStyleSheet(kSearchLabelStyle);
  // A QSplitter takes a new child as one of its panes. buildLayout moves the edit into searchRow,
  // which removes it from the splitter again and leaves only the tree's and the table's pane
  // there.
  searchEdit = new QLineEdit(mainSplitter);
  searchEdit->setPalette(palette);
  // kSearchEditStyle selects the edit by this name; without it the "#searchbar" rule with the box
  // image would not apply.
  searchEdit->setObjectName(QStringLiteral("searchbar"));
  searchEdit->setStyleSheet(kSearchEditStyle);
  connect(searchEdit, &QLineEdit::textChanged, this, &browser_view::SearchTrack);
  clearSearchButton = sampler("clear_search_txt_normal", "clear_search_txt_normal",
                              "clear_search_txt_over", "clear_search_txt_pressed");
  clearSearchButton->setToolTip(tr("Clear Search"));
  clearSearchButton->setFixedSize(9, 9);
  connect(clearSearchButton, &QAbstractButton::clicked, this, &browser_view::ClearSearchText);
  searchOptionsButton = sampler("search2", "search2", "searchOver", "searchPressed");
  searchOptionsButton->setToolTip(tr("Search Options"));
  searchOptionsButton->setFixedSize(9, 9);
  // Runs before trackTable exists, so nothing in it may start a search; see the connection to
  // SearchTrack there.
  buildSearchOptionsMenu();
  searchOptionsButton->setMenu(searchOptionsMenu);
  searchOptionsButton->setPopupMode(QToolButton::InstantPopup);
  connect(searchOptionsButton, &QAbstractButton::clicked, this, &browser_view::MenuSearchOptions);
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &browser_view::received_settings_changed);

  // 17. to 20.: the table with its slider.
  trackTable = new TrackListView(this, m_channel, false);
  trackTable->setStyleSheet(kTrackTableStyle);
  tableScrollSlider = new QSlider(Qt::Vertical);
  tableScrollSlider->setStyleSheet(kSliderStyle);
  tableScrollSlider->hide();
  // As for the tree's slider: the minimum goes to the top.
  tableScrollSlider->setInvertedAppearance(true);
  trackTable->setFont(font);
  QHeaderView* header = trackTable->horizontalHeader();
  header->setFont(font);
  header->setPalette(palette);
  header->setSectionsMovable(true);
  header->setStyleSheet(kHeaderStyle);
  trackTable->setFrameShape(QFrame::NoFrame);
  trackTable->setFrameShadow(QFrame::Plain);
  trackTable->horizontalScrollBar()->setStyleSheet(kHorizontalScrollStyle);
  trackTable->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  trackTable->verticalScrollBar()->hide();
  trackTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  trackTable->setPalette(palette);
  buildTrackMenu();
  // Only with this policy does the table emit customContextMenuRequested, which opens the menu
  // through MenuTracklist.
  trackTable->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(trackTable, &QWidget::customContextMenuRequested, this, &browser_view::MenuTracklist);
  connect(trackTable, &QAbstractItemView::doubleClicked, this, &browser_view::LoadFile);
  connect(trackTable, &TrackListView::unlistedTrackDoubleClicked, this,
          &browser_view::LoadTrackFile);
  connect(trackTable, &QAbstractItemView::clicked, this, &browser_view::TracklistItemSelected);
  connect(tableScrollSlider, &QSlider::sliderMoved, this, &browser_view::tableVertSliderChanged);
  connect(tableScrollSlider, &QSlider::valueChanged, this, &browser_view::tableVertSliderChanged);
  connect(trackTable->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &browser_view::setTableVertScrollVisible);
  connect(trackTable->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &browser_view::tableVertScrollChanged);
  connect(trackTable, &TrackListView::updateTotalTime, this, &browser_view::updateTotalTime);
  connect(trackTable->trackModel(), &dj::dbase::SearchTableModel::sendLoadingMessage, this,
          &browser_view::LoadingFilesMessageSlot);
  // Said whatever the learn mode: a list that lacks entries is read.
  connect(trackTable->trackModel(), &dj::dbase::SearchTableModel::sendNotice, this,
          [this](const QString& notice) {
            control_value value;
            value.valid = true;
            value.text = notice;
            emit do_action(UI_browser_error, 0, value);
          });

  // 21. to 23.
  buildLayout();
  trackTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  treeView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  treeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  treeView->header()->setStretchLastSection(false);
  treeView->setAutoScroll(true);
  treeHeaderLabel->setFont(font);
  // The indexes are those of the splitter's panes, 0 with the tree and 1 with the table, so this
  // has to follow buildLayout, which puts them in that order.
  mainSplitter->setStretchFactor(0, 20);
  mainSplitter->setStretchFactor(1, 80);
  mainSplitter->adjustSize();
  connect(mainSplitter, &QSplitter::splitterMoved, this, &browser_view::SplitterMoved);

  // 24.: the library.
  YPlaylistDatabase* library = db();
  // The library's signal has two forms under one name, with a path or with a list of tracks.
  // qOverload picks one for each connection, and a plain pointer to member would be ambiguous.
  connect(library, qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), this,
          qOverload<QString, bool>(&browser_view::UpdateTrackList));
  connect(library, qOverload<dj::dbase::TrackList, bool>(&YPlaylistDatabase::updateTracksTable),
          this, &browser_view::UpdateTracks);
  connect(library, &YPlaylistDatabase::updateCoverForTrack, this,
          &browser_view::updateCoverForTrack);
  connect(library, &YPlaylistDatabase::get_next_track_to_analyze, this,
          &browser_view::receieve_analyze_track_message);
  connect(library, &YPlaylistDatabase::show_stop_analyze, this, &browser_view::ShowStopAnalyze);
  connect(library, &YPlaylistDatabase::hide_stop_analyze, this, &browser_view::HideStopAnalyze);
  connect(library, &YPlaylistDatabase::importing_Files_finished, this,
          &browser_view::LoadingFilesMessageSlot);
  connect(library, &YPlaylistDatabase::tracksImported, trackTable->trackModel(),
          &dj::dbase::SearchTableModel::libraryTracksAdded);

  // 25. to 29.
  received_settings_changed(Settings_General);
  received_settings_changed(Settings_Browser);
  received_settings_changed(Settings_Record);
  setCursor(Qt::ArrowCursor);
  // The first row is listed once the library's tracks are in the cache (at
  // start-up they are read on a worker): listed before, its tracks would
  // miss what the library knows of them.
  const auto selectFirstRow = [this] {
    treeView->setCurrentIndex(treeView->model()->index(0, 0, QModelIndex()));
  };
  // Asked after the settings have been applied, as these may have moved the library to another
  // file. When nothing is loading there is no signal to wait for, and the row is selected at once.
  // The connection is single-shot, so a later tracksLoaded does not select the first row again.
  if (library->isLoadingTracks())
    connect(
        library, &YPlaylistDatabase::tracksLoaded, this,
        [this, selectFirstRow] {
          // A row the user chose meanwhile stays chosen.
          if (!treeView->currentIndex().isValid()) selectFirstRow();
        },
        Qt::SingleShotConnection);
  else
    selectFirstRow();
  // The panel starts with the tree as the marked pane, whichever widget has the keyboard; from
  // then on eventFilter follows the focus.
  HighlightFocusedPane(true);
  deck1Playing = deck2Playing = false;

  // 30.: the main window, when the panel has one.
  if (auto* hub = qobject_cast<view_hub*>(find_parent_by_name(this, "resizable_skin"))) {
    connect(this, &browser_view::do_action, hub, &view_hub::receive_action);
    connect(hub, &view_hub::send_audio_property_changed, this,
            &browser_view::received_audio_property_changed);
    connect(hub, &view_hub::send_ui_action, this, &browser_view::received_ui_action);
    connect(hub, &view_hub::send_private_ui_action, this, &browser_view::received_ui_action);
    connect(this, &browser_view::send_error, hub, &view_hub::received_error);
  }

  // 31. and 32.
  trackTable->installEventFilter(this);
  treeView->installEventFilter(this);
  trackTable->setFocusPolicy(Qt::ClickFocus);
  treeView->setFocusPolicy(Qt::ClickFocus);
}

browser_view::~browser_view() {
  // The search fields and the automix options go back to the library, those
  // the user changed only, queued on its writer: another program may hold
  // the file's write lock, and the window is being taken down.
  YPlaylistDatabase* library = db();
  // Read from the menu actions, which are children of this widget: they still exist here, and go
  // only when the base class destructor deletes the children.
  const QHash<QString, QString> now = optionTexts();
  // The texts are compared, not their meaning: a stored "8" checks the "8s" item, whose text
  // differs from "8", so "8s" is queued. A key that is not in the map, such as a fade length with
  // no item checked, is left as the library has it.
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (m_storedOptions.value(it.key()) != it.value())
      library->queueAdminValue(it.key(), it.value(), kGroup);
}

// Gives the options' present state in the form in which they are stored, "1" or "0" for a switch
// and the item's text for the fade length, so that the destructor can compare it with
// m_storedOptions key by key.
QHash<QString, QString> browser_view::optionTexts() const {
  const auto flag = [](const QAction* action) {
    return action->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
  };
  QHash<QString, QString> texts;
  // searchFieldActions and kSearchFields have the same order and length, so one index serves both.
  for (int i = 0; i < searchFieldActions.size(); ++i)
    texts.insert(QString::fromLatin1(kSearchFields[i].key), flag(searchFieldActions[i]));
  texts.insert(QStringLiteral("REPEAT"), flag(repeatAction));
  texts.insert(QStringLiteral("AUTO REMOVE PLAYED"), flag(autoRemovePlayedAction));
  // With no item checked the key is left out altogether. A stored "5s", which the menu does not
  // offer, therefore survives the session instead of being overwritten.
  for (const QAction* action : fadeLengthActions) {
    if (!action->isChecked()) continue;
    texts.insert(QStringLiteral("FADE LENGTH"), action->text());
    break;
  }
  return texts;
}

// ---- Menus --------------------------------------------------------------------------

void browser_view::buildFadeLengthMenu() {
  fadeLengthMenu = new QMenu(tr("Fade Length"), this);
  fadeLengthMenu->setStyleSheet(indicatorStyle(QStringLiteral("exclusive")));
  fadeLengthGroup = new QActionGroup(fadeLengthMenu);
  // One length at a time: checking an item, by the user or by setChecked, unchecks the one before.
  fadeLengthGroup->setExclusive(true);
  for (const QString& text : kFadeLengths) {
    auto* action = new QAction(text, this);
    action->setCheckable(true);
    fadeLengthGroup->addAction(action);
    fadeLengthMenu->addAction(action);
    // triggered comes from the user's choice and not from setChecked, so loadAutomixOptions has to
    // pass the stored length on itself.
    connect(action, &QAction::triggered, this, &browser_view::FadeDurationChanged);
    fadeLengthActions << action;
  }
}

void browser_view::buildPlaylistMenu() {
  playlistMenu = new QMenu(this);
  playlistMenu->setStyleSheet(kMenuStyle);
  // Makes an action, connects it and appends it to the menu, so the order of the calls below is
  // the order in the menu. The slots take no argument; the "checked" flag of triggered is dropped
  // by the connection.
  const auto item = [this](const QString& text, void (browser_view::*slot)()) {
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, slot);
    playlistMenu->addAction(action);
    return action;
  };
  startAutomixAction = item(tr("&Start Automix"), &browser_view::StartAutomix);
  playlistMenu->addSeparator();
  playlistMenu->addMenu(fadeLengthMenu);
  playlistMenu->addSeparator();
  renamePlaylistAction = item(tr("&Rename"), &browser_view::RenamePlaylist);
  clearPlaylistAction = item(tr("&Clear"), &browser_view::clearPlaylist);
  deletePlaylistAction = item(tr("&Delete"), &browser_view::DeletePlaylist);
  playlistMenu->addSeparator();
  shuffleAction = item(tr("&Shuffle"), &browser_view::shufflePlaylist);
  repeatAction = item(tr("Repeat"), &browser_view::RepeatPlaylist);
  repeatAction->setCheckable(true);
  removeDuplicatesAction = item(tr("&Remove duplicates"), &browser_view::removeDupItem);
  playlistMenu->addSeparator();
  savePlaylistAction = item(tr("&Save..."), &browser_view::SavePlaylist);
  // Belongs to no menu: it only carries its setting from start to end.
  autoRemovePlayedAction = new QAction(this);
  autoRemovePlayedAction->setCheckable(true);
  // Last, because it sets repeatAction, autoRemovePlayedAction and the fade-length items, which
  // all have to exist by now.
  loadAutomixOptions();
}

// Brings the stored automix options into the menu and on to the library. The values are set with
// setChecked, which does not emit triggered, so the slots of the menu items do not run and the
// library is told directly.
void browser_view::loadAutomixOptions() {
  YPlaylistDatabase* library = db();
  // Each as stored, so that only what differs is written back.
  const auto stored = [&](const QString& key) {
    const QString text = library->getAdminValue(key);
    m_storedOptions.insert(key, text);
    return text;
  };
  repeatAction->setChecked(stored(QStringLiteral("REPEAT")) == "1");
  library->setAutomixRepeat(repeatAction->isChecked());
  autoRemovePlayedAction->setChecked(stored(QStringLiteral("AUTO REMOVE PLAYED")) == "1");
  // The stored length is read as a number of seconds ("8s"; a missing or
  // unreadable value is 0) and checks the item of exactly that length; a
  // length the menu does not offer checks nothing.
  QString value = stored(QStringLiteral("FADE LENGTH"));
  // The first "s" becomes a blank, which trimmed() then removes: "8s" turns into "8 ", then 8, and
  // is looked up as "8s". In "16sec" it leaves "16 ec", which is no number, so the length counts
  // as 0 and the "0s" item is checked.
  const qsizetype s = value.indexOf(QLatin1Char('s'));
  if (s >= 0) value[s] = QLatin1Char(' ');
  bool ok = false;
  int seconds = value.trimmed().toInt(&ok);
  if (!ok) seconds = 0;
  const QString wanted = QString::number(seconds) + QLatin1Char('s');
  // When no text matches, as with a stored "5s", the loop ends without a checked item and the
  // library is given no fade length from here.
  for (QAction* action : std::as_const(fadeLengthActions)) {
    if (action->text() != wanted) continue;
    action->setChecked(true);
    // Reads the length from the checked item, so it has to come after setChecked.
    applyFadeLength();
    break;
  }
}

// Tells the library the seconds of the checked item, found by position: "4s" is the item with
// index 3, and kSeconds[3] is 4. The array needs one number for each entry of kFadeLengths, in the
// same order. With no item checked the library is not called.
void browser_view::applyFadeLength() {
  static constexpr int kSeconds[] = {0, 1, 2, 4, 8, 16};
  for (int i = 0; i < fadeLengthActions.size(); ++i)
    if (fadeLengthActions[i]->isChecked()) db()->setAutomixFadeLength(kSeconds[i]);
}

// Makes one checkable item per entry of kSearchFields, checks it as stored and remembers the
// stored text for the comparison in the destructor.
void browser_view::buildSearchOptionsMenu() {
  searchOptionsMenu = new QMenu(this);
  searchOptionsMenu->setStyleSheet(indicatorStyle(QStringLiteral("non-exclusive")));
  searchFieldGroup = new QActionGroup(searchOptionsMenu);
  // The fields are independent of each other, so any number may be checked, none included. A group
  // is exclusive by default and would allow one only.
  searchFieldGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
  YPlaylistDatabase* library = db();
  for (const SearchField& field : kSearchFields) {
    // tr() translates at run time the label that QT_TRANSLATE_NOOP only marked in the table.
    auto* action = new QAction(tr(field.text), this);
    action->setCheckable(true);
    searchFieldGroup->addAction(action);
    searchOptionsMenu->addAction(action);
    // A change by the user repeats the search at once. The setChecked below does not emit
    // triggered, so filling the menu starts no search while the track table is still to be made.
    connect(action, &QAction::triggered, this, &browser_view::SearchTrack);
    const QString key = QString::fromLatin1(field.key);
    const QString text = library->getAdminValue(key);
    m_storedOptions.insert(key, text);
    action->setChecked(text == "1");
    searchFieldActions << action;
  }
}

// Builds the track menu with its two submenus once; MenuTracklist adapts the same objects each
// time it is opened. Here too the order of the calls is the order of the items.
void browser_view::buildTrackMenu() {
  // The helper of buildPlaylistMenu with the menu as a parameter, as the items go to three menus.
  const auto item = [this](QMenu* menu, const QString& text, void (browser_view::*slot)()) {
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, slot);
    menu->addAction(action);
    return action;
  };
  trackMenu = new QMenu(this);
  trackMenu->setStyleSheet(kTrackMenuStyle);
  fileInfosAction = item(trackMenu, tr("&File Infos"), &browser_view::FileInfos);
  relocateAction = item(trackMenu, tr("&Relocate"), &browser_view::RelocateTrack);
  bpmMenu = new QMenu(tr("BPM"), this);
  bpmMenu->setStyleSheet(kTrackMenuStyle);
  reAnalyzeAction = item(bpmMenu, tr("&Re-Analyze"), &browser_view::ReAnalyzeBPM);
  trackMenu->addMenu(bpmMenu);
  fileOperationsMenu = new QMenu(tr("File Operations"), this);
  fileOperationsMenu->setStyleSheet(kMenuStyle);
  renameFileAction = item(fileOperationsMenu, tr("&Rename"), &browser_view::RenameFile);
  deleteFileAction = item(fileOperationsMenu, tr("&Delete"), &browser_view::DeleteFile);
  copyToAction = item(fileOperationsMenu, tr("&Copy to"), &browser_view::CopyToFile);
  moveToAction = item(fileOperationsMenu, tr("&Move to"), &browser_view::MoveToFile);
  showInFileManagerAction =
      item(fileOperationsMenu, tr("&Show in File Manager"), &browser_view::OpenInExplorer);
  trackMenu->addMenu(fileOperationsMenu);
  trackMenu->addSeparator();
  mixNowAction = item(trackMenu, tr("&Mix now"), &browser_view::MixSong);
  removeFromPlaylistAction =
      item(trackMenu, tr("&Remove From Playlist"), &browser_view::RemoveSong);
}

// Sets the state of the items for the present selection, then opens the menu at the mouse pointer;
// the position passed in is not used. Without a selected row no menu appears.
void browser_view::MenuTracklist(const QPoint&) {
  const QModelIndexList rows = trackTable->selectedRows();
  if (rows.isEmpty()) return;
  // The menu object is reused, so both items are disabled first. Otherwise they would stay enabled
  // from an earlier opening on a playlist when the tree has since moved to a folder.
  mixNowAction->setEnabled(false);
  removeFromPlaylistAction->setEnabled(false);
  // Other channels do not show these two items at all. Nothing here makes them visible again,
  // which holds as long as m_channel keeps the value the constructor gave it.
  if (m_channel != 0) {
    mixNowAction->setVisible(false);
    removeFromPlaylistAction->setVisible(false);
  } else if (treeView->currentIndex().data(dj::dbase::BrowserModel::CategoryRole).toInt() ==
             dj::dbase::PlaylistFileCategory) {
    mixNowAction->setEnabled(true);
    removeFromPlaylistAction->setEnabled(true);
  }
  // Offered for exactly one row: with two selected the item disappears, and it returns with the
  // next opening on a single one.
  fileInfosAction->setVisible(rows.size() == 1);
  MessageBoxProvider::execMenu(*trackMenu, QCursor::pos());
}

// Chooses the menu by the category of the first selected tree row: a playlist file opens the
// playlist menu, a favourite folder the favourites menu, and any other category opens nothing. A
// view without a model has no selection model, which is why the pointer is tested first.
void browser_view::ShowFavPlaylistMenu() {
  const QModelIndexList selected = treeView->selectionModel()
                                       ? treeView->selectionModel()->selectedIndexes()
                                       : QModelIndexList();
  if (selected.isEmpty()) return;
  const int category = selected.first().data(dj::dbase::BrowserModel::CategoryRole).toInt();
  if (category == dj::dbase::PlaylistFileCategory)
    MessageBoxProvider::execMenu(*playlistMenu, QCursor::pos());
  else if (category == dj::dbase::FavoriteFolderCategory)
    MessageBoxProvider::execMenu(*favoritesMenu, QCursor::pos());
}

// The button opens its menu itself.
void browser_view::MenuSearchOptions() {}

// ---- Layout -------------------------------------------------------------------------

void browser_view::buildLayout() {
  // The layout grows from the inside out: view and slider side by side, the header above them, the
  // button bar to the left. The splitter holds only that pane and the table's; rightPane stands
  // beside the splitter, so dragging the handle does not directly resize it.
  treeBox = new QWidget;
  treeBoxLayout = new QHBoxLayout(treeBox);
  treeBoxLayout->setSpacing(0);
  treeBoxLayout->setContentsMargins(0, 0, 0, 0);
  treeBoxLayout->addWidget(treeView);
  treeBoxLayout->addWidget(treeScrollSlider);

  treeHeaderLabel->setText(tr("FOLDERS"));
  treePane = new QWidget;
  treePaneLayout = new QVBoxLayout(treePane);
  treePaneLayout->setSpacing(0);
  treePaneLayout->setContentsMargins(3, 3, 3, 3);
  treePaneLayout->addWidget(treeHeaderLabel);
  treePaneLayout->addWidget(treeBox);
  // A rule for QWidget also reaches the widgets inside the pane. Those that need another look,
  // such as the header label, have a style sheet of their own, which takes precedence.
  treePane->setStyleSheet(QStringLiteral("QWidget{background:#000000;}"));
  treeHeaderLabel->setStyleSheet(QStringLiteral(
      "QLabel{background-color: qlineargradient(x1:0,y1:1,x2:1,y2:1, stop:0 #499EB5, stop:1 "
      "#1C1A1E) ;border: 0px solid "
      "transparent;padding-left:4px;margin-top:0px;margin-right:3px;margin-left:3px;margin-bottom:"
      "5px;}"));

  leftPane = new QWidget(mainSplitter);
  leftPaneLayout = new QHBoxLayout(leftPane);
  leftPaneLayout->setContentsMargins(0, 0, 0, 0);
  leftPaneLayout->setSpacing(0);
  leftPane->setStyleSheet(QStringLiteral("QWidget{background:transparent;margin-right:2px;}"));

  tablePane = new QWidget(mainSplitter);
  tablePaneLayout = new QHBoxLayout(tablePane);
  tablePaneLayout->setSpacing(0);
  tablePaneLayout->setContentsMargins(0, 0, 0, 0);
  tablePaneLayout->addWidget(trackTable);
  tablePaneLayout->addWidget(tableScrollSlider);

  mainSplitter->setHandleWidth(1);
  mainSplitter->setStyleSheet(QStringLiteral("QSplitter::handle {background: #333333;}"));
  mainLayout = new QHBoxLayout;
  mainLayout->setSpacing(1);
  mainLayout->setContentsMargins(0, 0, 0, 0);

  // The side buttons.
  extendBrowserButton =
      sampler("extend_library_normal", QString(), "extend_library_hover", "extend_library_pressed");
  extendBrowserButton->setToolTip(tr("Extend Browser"));
  connect(extendBrowserButton, &QAbstractButton::clicked, this, &browser_view::ExtendBrowser);
  favoriteButton =
      sampler("favorite_normal", "favorite_disabled", "favorite_hover", "favorite_pressed");
  favoriteButton->setToolTip(tr("Add as favorite folder"));
  connect(favoriteButton, &QAbstractButton::clicked, this, &browser_view::AddFavoritefolder);
  favoritesMenu = new QMenu(this);
  favoritesMenu->setStyleSheet(kMenuStyle);
  refreshFavoriteAction = favoritesMenu->addAction(tr("Refresh Favorite Folder"), this,
                                                   &browser_view::RefreshFavFolder);
  renameFavoriteAction =
      favoritesMenu->addAction(tr("Rename Favorite Folder"), this, &browser_view::RenameFavFolder);
  deleteFavoriteAction =
      favoritesMenu->addAction(tr("Delete Favorite Folder"), this, &browser_view::DeleteFavFolder);
  createPlaylistButton = sampler("create_plst_normal", "create_plst_normal", "create_plst_hover",
                                 "create_plst_pressed");
  createPlaylistButton->setToolTip(tr("Create Playlist"));
  createPlaylistButton->hide();
  connect(createPlaylistButton, &QAbstractButton::clicked, this, &browser_view::CreatePlaylist);
  // No menu is set on this button: its click runs ShowFavPlaylistMenu, because the menu to open
  // depends on the tree row selected at that moment.
  playlistMenuButton = sampler("playlist_mgmt_normal", "playlist_mgmt_normal",
                               "playlist_mgmt_hover", "playlist_mgmt_pressed");
  playlistMenuButton->hide();
  playlistMenuButton->setContextMenuPolicy(Qt::CustomContextMenu);
  playlistMenuButton->setPopupMode(QToolButton::InstantPopup);
  connect(playlistMenuButton, &QAbstractButton::clicked, this, &browser_view::ShowFavPlaylistMenu);
  stopAnalyzeButton = sampler("stop_analyze_normal", "stop_analyze_disabled", "stop_analyze_over",
                              "stop_analyze_pressed");
  stopAnalyzeButton->setToolTip(tr("Stop analyze"));
  stopAnalyzeButton->hide();
  connect(stopAnalyzeButton, &QAbstractButton::clicked, this, &browser_view::StopAnalyze);
  // Gets its parent here, as buildLayout adds it to no layout that would give it one.
  automixButton = new IconButton(QString(), QString(), QString(), QString(), this);
  automixButton->hide();
  connect(automixButton, &QAbstractButton::clicked, this, &browser_view::StartAutomix);

  buttonBar = new QWidget;
  buttonBar->setStyleSheet(
      QStringLiteral("QWidget{border-right:1px solid #333333;background:#000000;}"));
  buttonBar->setFixedWidth(45);
  buttonBarLayout = new QVBoxLayout(buttonBar);
  buttonBarLayout->setSpacing(1);
  buttonBarLayout->setContentsMargins(5, 5, 5, 5);
  buttonBarLayout->addWidget(extendBrowserButton);
  buttonBarLayout->addWidget(favoriteButton);
  buttonBarLayout->addWidget(createPlaylistButton);
  buttonBarLayout->addWidget(clearPlayedButton);
  buttonBarLayout->addWidget(playlistMenuButton);
  // The stretch takes up the free height, so the stop button below it stays at the bottom of the
  // bar, apart from the others.
  buttonBarLayout->addStretch();
  buttonBarLayout->addWidget(stopAnalyzeButton);

  leftPaneLayout->addWidget(buttonBar);
  leftPaneLayout->addWidget(treePane);

  searchRow = new QWidget;
  searchRowLayout = new QHBoxLayout(searchRow);
  searchRowLayout->setContentsMargins(2, 2, 2, 2);
  searchRowLayout->setSpacing(0);
  searchRowLayout->addWidget(searchEdit);
  searchRowLayout->addWidget(clearSearchButton);
  searchRowLayout->addWidget(searchOptionsButton);
  clearSearchButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  searchOptionsButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  searchEdit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  // With Ignored the label's text sets no width of its own: the label takes what the pane has.
  searchLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

  coverLabel = new QLabel;
  coverLabel->setStyleSheet(
      QStringLiteral("QLabel{border:0px;background:transparent; margin:5px;}"));
  coverLabel->setAlignment(Qt::AlignCenter);

  rightPaneLayout = new QVBoxLayout(rightPane);
  rightPaneLayout->setSpacing(0);
  rightPaneLayout->setContentsMargins(0, 0, 0, 0);
  rightPaneLayout->addWidget(searchLabel);
  rightPaneLayout->addWidget(searchRow);
  // The only entry with a stretch factor, so the cover gets the height that the label and the
  // search row leave over.
  rightPaneLayout->addWidget(coverLabel, 1);
  rightPane->setStyleSheet(QStringLiteral(
      "QWidget{border-left:1px solid #333333;background:#000000;margin-right:2px;}"));
  rightPane->setMinimumWidth(150);

  // Both panes were made as children of the splitter. Adding a widget that it already holds moves
  // it to the end, so these two calls fix the order: the tree at index 0, the table at index 1.
  mainSplitter->addWidget(leftPane);
  mainSplitter->addWidget(tablePane);
  mainLayout->addWidget(mainSplitter);
  mainLayout->addWidget(rightPane);
  setLayout(mainLayout);
}

// Looks through working playlist 0 up to the first played track; null entries are passed over, and
// an empty list gives false.
bool browser_view::playedTrackListed() const {
  const dj::dbase::TrackList tracks = db()->workingPlaylist(0);
  return std::any_of(tracks.begin(), tracks.end(),
                     [](const dj::dbase::TrackPtr& track) { return track && track->played; });
}

void browser_view::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int height = event->size().height();
  // Two height limits apply. At 120 the create button shows if a row is selected and the clear
  // button is hidden; from 158 on the clear button shows too, provided a played track is listed.
  // At exactly 100 the layout does not yet count as tall.
  tallLayout = height > 100;
  // Without a selected row the button is left as it is, neither shown nor hidden.
  if (!trackTable->selectedRows().isEmpty()) createPlaylistButton->setVisible(tallLayout);
  // The height is tested first, so the playlist is searched only when the button has room.
  clearPlayedButton->setVisible(height >= 158 && playedTrackListed());
}

// ---- Scroll sliders -----------------------------------------------------------------

namespace {

// A pane's slider shows while its view scrolls. Its width came from a style
// set while it was hidden, which its layout did not take in: the layout is
// redone when it shows (else the slider keeps no width).
void showScrollSlider(QSlider* slider, int min, int max) {
  if (min < max) {
    // Asked before show(). isHidden() tells whether the slider itself was hidden, while
    // isVisible() would also be false as long as the window is not shown, and the layout would
    // then be redone without need.
    const bool appears = slider->isHidden();
    slider->show();
    slider->setMinimum(min);
    slider->setMaximum(max);
    if (appears && slider->parentWidget() && slider->parentWidget()->layout())
      slider->parentWidget()->layout()->invalidate();
  } else if (min == max) {
    // An empty range means that the whole content fits into the view and there is nothing to
    // scroll.
    slider->hide();
  }
}

}  // namespace

// One half of the coupling, from bar to slider; treeVertSliderChanged is the other. It comes to
// rest by itself: the bar at 40 sets the slider to 40, the slider's valueChanged sets the bar to
// 40 again, and as that changes nothing no further signal follows.
void browser_view::treeVertScrollChanged(int value) { treeScrollSlider->setSliderPosition(value); }

void browser_view::treeVertSliderChanged(int value) {
  treeView->verticalScrollBar()->setValue(value);
}

void browser_view::setTreeVertScrollVisible(int min, int max) {
  showScrollSlider(treeScrollSlider, min, max);
}

// Coupled with tableVertSliderChanged in the same way as the tree's pair.
void browser_view::tableVertScrollChanged(int value) {
  tableScrollSlider->setSliderPosition(value);
}

void browser_view::tableVertSliderChanged(int value) {
  trackTable->verticalScrollBar()->setValue(value);
}

void browser_view::setTableVertScrollVisible(int min, int max) {
  showScrollSlider(tableScrollSlider, min, max);
}

void browser_view::SplitterMoved(int, int) {}

// ---- Focus --------------------------------------------------------------------------

bool browser_view::eventFilter(QObject* watched, QEvent* event) {
  // Only FocusIn matters. When the focus goes to a widget outside both views, such as the search
  // edit, the pane marked last stays marked.
  if (event->type() == QEvent::FocusIn) {
    if (watched == treeView)
      HighlightFocusedPane(true);
    else if (watched == trackTable)
      HighlightFocusedPane(false);
  }
  // The event is only observed: the base class does not consume it, so the view still handles its
  // focus itself.
  return QWidget::eventFilter(watched, event);
}

// In learn mode the action goes to learn_action instead of out through do_action. Messages that
// must go out in either mode, such as errors, are emitted directly and not sent through here.
void browser_view::send(UIActionEnum action, int channel, const control_value& value) {
  if (app_settings::published()->learn_mode)
    learn_action(action, channel, value);
  else
    emit do_action(action, channel, value);
}

// Marks one of the two panes as focused: reports it, then colours both views, their sliders and
// the tree's horizontal bar to match. Other channels keep the styles from the constructor, and
// their treeHasFocus is not changed here.
void browser_view::HighlightFocusedPane(bool treeFocused) {
  if (m_channel != 0) return;
  // Remembered so that applyBrowserSettings can colour the same pane again when the highlight
  // colour changes.
  treeHasFocus = treeFocused;
  const QString highlight = highlightColour();

  // Two notices go out each time, in this order: 1 and then 1 when the tree has the focus, 0 and
  // then 2 when the table has it.
  control_value notice;
  notice.kind = CV_auto;
  notice.value = treeFocused ? 1.0 : 0.0;
  send(UI_browser_folder_files, 0, notice);
  notice.value = treeFocused ? 1.0 : 2.0;
  send(UI_browser_folder_files, 0, notice);

  const QString treeColour = treeFocused ? highlight : kBase;
  const QString tableColour = treeFocused ? kBase : highlight;
  // Builds a slider style for one background colour. The handle is as wide as the slider but sits
  // on a groove of 2 pixels, so negative side margins of half the width let it extend beyond the
  // groove: a width of 14 gives a margin of -7px on both sides.
  const auto slider = [this](const QString& colour) {
    const QString w = QString::number(scrollBarWidth);
    return QStringLiteral("QSlider:vertical { background: ") + colour + ";width:" + w +
           "px;}QSlider::handle:vertical {  background: #82E8FF; border: 0px solid #5c5c5c; "
           "width:" +
           w + "px;" + "height:" + QString::number(scrollHandleSize) + "px;  margin: 0 -" +
           QString::number(scrollBarWidth / 2) +
           "px;}QSlider::groove:vertical {background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, "
           "fx:0.5, fy:0.5,stop:0 #8B8B87, stop:1 #4F5348 );width:2px ;}";
  };
  trackTable->setStyleSheet("QTableView {background:" + tableColour + ";}");
  // The joined text contains "background: #1F1F1F ;}" for a focused tree with the default
  // highlight, and "background:#000000 ;}" for one without the focus.
  treeView->setStyleSheet(QString(kTreeHead) + (treeFocused ? " " : "") + treeColour + kTreeTail);
  // Without the focus this bar is transparent, not black like the tree itself.
  treeView->horizontalScrollBar()->setStyleSheet(
      QString(kTreeScrollHead) + (treeFocused ? highlight : QStringLiteral(" transparent")) +
      kScrollTail);
  treeScrollSlider->setStyleSheet(slider(treeColour));
  tableScrollSlider->setStyleSheet(slider(tableColour));
  // Starts from the tree's own palette, so that only the window brush changes and the brushes set
  // in the constructor stay.
  QPalette palette = treeView->palette();
  palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor::fromString(treeColour)));
  treeView->setPalette(palette);
  // The delegate paints the table's rows and needs the table's state, which is the opposite of the
  // tree's.
  trackTable->trackDelegate()->paneFocused = !treeFocused;
}

// ---- Settings -----------------------------------------------------------------------

void browser_view::received_settings_changed(SettingsCategory_enum category) {
  // Two categories have an effect here; the rest pass through. For the general one layoutChanged
  // is enough: it makes the table ask the model for its contents again.
  if (category == Settings_General) {
    emit trackTable->trackModel()->layoutChanged();
  } else if (category == Settings_Browser) {
    applyBrowserSettings();
  }
}

void browser_view::applyBrowserSettings() {
  // Held in a local variable because options refers into it until the end of the method, even
  // after switchLibrary has called app_settings::update.
  const app_settings::Snapshot settings = app_settings::published();
  const cfg_browser& options = settings->browser_options;
  // Comes first, as the genre colours below are read from the library and set on it. Only the
  // panel of channel 0 does this, so several panels do not each switch the library; an empty path
  // leaves it as it is.
  if (m_channel == 0 && !options.databasePath.isEmpty()) switchLibrary(options.databasePath);
  if (m_channel == 0) treeView->applyRootVisibility();
  writeTagsEnabled = options.writeTags;

  // A few genres are added to the colours the library gave; a whole table
  // replaces them.
  YPlaylistDatabase* library = db();
  // The limit lies above 4: with 4 genres the library's colours remain and the 4 are added or
  // replace those of the same name, with 5 the map starts empty and holds just these.
  QMap<QString, QColor> colours =
      options.genres.size() > 4 ? QMap<QString, QColor>() : library->genreColors();
  for (auto it = options.genres.cbegin(); it != options.genres.cend(); ++it) {
    // The alpha value is set to 255: "#80FF0000" becomes opaque red. A text that is no colour
    // gives an invalid QColor with components of 0, and so opaque black.
    const QColor colour = QColor::fromString(it.value());
    colours.insert(it.key(), QColor(colour.red(), colour.green(), colour.blue(), 255));
  }
  library->setGenreColors(colours);

  // The delegate gets the new colour before the panes are restyled and the model announces a new
  // layout, so the rows are drawn again with the new values.
  trackTable->trackDelegate()->setPaneColor(highlightColour(), options.colorIntensity);
  HighlightFocusedPane(treeHasFocus);
  emit trackTable->trackModel()->layoutChanged();
}

// Moves the library to the file the settings name, if it is not there already. The checks that end
// without a change come first; then the file is opened, the settings are brought in line with what
// is really open, and only after a real switch are the tracks and the tree's rows loaded again.
void browser_view::switchLibrary(const QString& path) {
  YPlaylistDatabase* library = db();
  // This also ends the matter when the update of the settings further down leads back here: the
  // path then is the name of the open library.
  if (path == library->databaseName()) return;
  // A stored file that is missing (a disk not plugged in) has the library
  // on its default file for this run already, or on the writable copy of
  // it: that is not opened, loaded and reported again (nor copied again) at
  // every change of the browser settings.
  const QString defaultPath = library->defaultDatabasePath();
  // Holds only while the library is on its default file or a copy of it. With some other library
  // open, a missing path goes on to changeToLibraryFile below.
  if (!QFileInfo::exists(path) &&
      (library->databaseName() == defaultPath || library->copiedFrom() == defaultPath))
    return;
  // A file that is there must be a library before the library takes it: a
  // damaged one would be moved aside, another program's would get the
  // library's tables. A missing one makes the library open its default.
  if (QFileInfo::exists(path) && !YPlaylistDatabase::isLibraryFile(path)) {
    // The start refused the stored file already, naming the library open
    // instead: the settings it then hands over do not say it again.
    if (library->toldNoLibrary(path)) return;
    control_value value;
    value.valid = true;
    value.text = tr("The file %1 is not a library.").arg(path);
    Logger::log(value.text);
    // Emitted directly instead of through send(), so that learn mode does not divert the message.
    emit do_action(UI_database_error, 0, value);
    return;
  }
  // A missing one is said as the start says it, naming the library open
  // instead.
  const bool switched =
      QFileInfo::exists(path) ? library->changeDatabase(path) : library->changeToLibraryFile(path);
  // A file the library refused leaves it on the library it had; one it may
  // not write it works on as a copy. The settings name the library open,
  // not a file it did not open (a missing one keeps its name: a disk not
  // plugged in comes back), and always the copy worked on: the next start
  // opens it rather than copying again.
  const QString open = library->databaseName();
  // For example, with b.db open after a.db was asked for: if a.db exists but was refused, the
  // settings now name b.db. If a.db is missing and b.db is no copy, they keep a.db. If b.db is a
  // copy being worked on, they name b.db in either case.
  if (!open.isEmpty() && open != path &&
      (QFileInfo::exists(path) || !library->copiedFrom().isEmpty()))
    app_settings::update([&open](published_settings& s) { s.browser_options.databasePath = open; });
  // Without a switch the tracks and the tree's rows still belong to the open library, and nothing
  // needs loading.
  if (!switched) return;
  library->loadAllTracks(nullptr, nullptr);
  // The favourites and playlists in the tree are rows of the former library. Each kind is removed
  // before the new library's rows are added, or both sets would stand side by side.
  treeView->removeFavoriteItems();
  for (const dj::dbase::WatchedFolderRow& folder : library->watchedFolderRows())
    treeView->browserModel()->addFavoriteFolder(folder.path);
  treeView->removePlaylistItems();
  for (const dj::dbase::PlaylistRow& playlist : library->playlistRows())
    treeView->addPlaylistItem(playlist.url);
}

// ---- Buttons of this part -----------------------------------------------------------

void browser_view::ExtendBrowser() {
  // Only asks for the change: the panel does not resize itself but leaves that to whoever receives
  // the action. Emitted directly, so learn mode does not divert it.
  control_value value;
  value.kind = CV_auto;
  emit do_action(UI_extend_browser, 0, value);
}

}  // namespace dj::view
