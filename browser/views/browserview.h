#pragma once

#include <QColor>
#include <QHash>
#include <QModelIndex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "app/controlvalue.h"
#include "app/settingscategory.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "browser/models/browsertreeitem.h"
#include "library/track.h"

class IconButton;
class QAction;
class QActionGroup;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QResizeEvent;
class QSlider;
class QSplitter;
class QVBoxLayout;

namespace dj::view {

class ExplorerTreeView;
class TrackListView;

// The skin's library panel: the tree of track sources on the left with its
// bar of side buttons, the track table in the middle, the search row and the
// selected track's cover on the right. It reaches the engine only through
// actions (do_action, or the learn signal while learn mode is on) and hears
// the engine through the main window's relays, which it finds by walking its
// parents to "resizable_skin"; the library it calls directly. GUI thread.
//
// Definition: channel; font family; bright-text colour.
class browser_view : public QWidget {
  Q_OBJECT
 public:
  browser_view(QWidget* parent, const QString& definition);
  ~browser_view() override;

  int channel() const { return m_channel; }
  const QString& font_family() const { return m_fontFamily; }
  const QColor& text_colour() const { return m_textColour; }
  const QString& panel_id() const { return panelId; }

  // Focus tracking of the tree and the table; never takes the event.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void do_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void send_error(dj::DJErrorEnum category, int channel, QVariant value);

 public slots:
  // Layout, scroll bars and menus (browserview.cpp).
  void received_settings_changed(SettingsCategory_enum category);
  void treeVertScrollChanged(int value);
  void setTreeVertScrollVisible(int min, int max);
  void treeVertSliderChanged(int value);
  void tableVertScrollChanged(int value);
  void setTableVertScrollVisible(int min, int max);
  void tableVertSliderChanged(int value);
  void SplitterMoved(int pos, int index);
  void MenuSearchOptions();
  void MenuTracklist(const QPoint& pos);
  void ShowFavPlaylistMenu();
  void ExtendBrowser();

  // The engine's state, loading and analysis, favourite folders
  // (browserview_engine.cpp).
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void receieve_analyze_track_message();
  void updateTableViewSlot();
  void LoadFile(QModelIndex index);
  // The load rule for a track by its file: one double-clicked that the
  // table no longer lists.
  void LoadTrackFile(const QString& path);
  void UpdateTracksTables(QString text, dj::dbase::CATEGORY category, QVariant payload);
  void ShowStopAnalyze(bool shown);
  void HideStopAnalyze();
  void ClearSearchText();
  void AddFavoritefolder();
  void RefreshFavFolder();
  void DeleteFavFolder();
  void RenameFavFolder();
  void ReAnalyzeBPM();
  void StopAnalyze();
  void updateTotalTime();
  void LoadingFilesMessageSlot(QString message);

  // Search, the table's rows and the cover (browserview_search.cpp).
  void UpdateTrackList(QString path, bool analysed);
  // Tracks the library read again (their tags): their rows and the totals.
  void UpdateTracks(dj::dbase::TrackList tracks, bool analysed);
  void TracklistItemSelected(QModelIndex index);
  void SearchTrack();
  void updateCoverForTrack(QString path, QSize size, QVariant image);

  // Playlists and automix (browserview_playlists.cpp).
  void ClearPlayedTracks();
  void CreatePlaylist();
  void RenamePlaylist();
  void DeletePlaylist();
  void SavePlaylist();
  void StartAutomix();
  void FadeDurationChanged();
  void RepeatPlaylist();
  void clearPlaylist();
  void shufflePlaylist();
  void removeDupItem();
  void MixSong();
  void RemoveSong();

  // The track file commands (browserview_files.cpp).
  void FileInfos();
  void RelocateTrack();
  void RenameFile();
  void DeleteFile();
  void MoveToFile();
  void CopyToFile();
  void OpenInExplorer();

 protected:
  // Layout and the panel's actions (browserview.cpp).
  void resizeEvent(QResizeEvent* event) override;

  // Marks the tree (true) or the table as the pane the keys and the
  // controllers' browse actions work on: the main panel tells the engine
  // and paints the pane in the highlight colour.
  void HighlightFocusedPane(bool treeFocused);
  // Every action of the panel goes out here: to the learning mapping while
  // learn mode is on, else through do_action.
  void send(dj::UIActionEnum action, int channel, const dj::control_value& value);

  int m_channel = 0;
  QString panelId;
  int baseWidth = 0;
  int baseHeight = 0;
  int baseX = 0;
  int baseY = 0;
  QSplitter* mainSplitter = nullptr;
  QHBoxLayout* mainLayout = nullptr;
  QDialog* openFileInfosDialog = nullptr;
  IconButton* favoriteButton = nullptr;
  IconButton* createPlaylistButton = nullptr;
  IconButton* clearPlayedButton = nullptr;
  QHBoxLayout* leftPaneLayout = nullptr;
  QVBoxLayout* treePaneLayout = nullptr;
  QHBoxLayout* treeBoxLayout = nullptr;
  QWidget* treeBox = nullptr;
  QLabel* treeHeaderLabel = nullptr;
  QSlider* treeScrollSlider = nullptr;
  QWidget* leftPane = nullptr;
  QWidget* treePane = nullptr;
  ExplorerTreeView* treeView = nullptr;
  QVBoxLayout* buttonBarLayout = nullptr;
  QWidget* buttonBar = nullptr;
  QMenu* favoritesMenu = nullptr;
  QAction* refreshFavoriteAction = nullptr;
  QAction* renameFavoriteAction = nullptr;
  QAction* deleteFavoriteAction = nullptr;
  QHBoxLayout* tablePaneLayout = nullptr;
  QSlider* tableScrollSlider = nullptr;
  QWidget* tablePane = nullptr;
  QWidget* rightPane = nullptr;
  QLineEdit* searchEdit = nullptr;
  QVBoxLayout* rightPaneLayout = nullptr;
  QHBoxLayout* searchRowLayout = nullptr;
  QWidget* searchRow = nullptr;
  QLabel* searchLabel = nullptr;
  QLabel* coverLabel = nullptr;
  IconButton* searchOptionsButton = nullptr;
  IconButton* clearSearchButton = nullptr;
  IconButton* extendBrowserButton = nullptr;
  TrackListView* trackTable = nullptr;
  QModelIndex navigationIndex;
  QMenu* trackMenu = nullptr;
  QMenu* bpmMenu = nullptr;
  QMenu* fileOperationsMenu = nullptr;
  QAction* fileInfosAction = nullptr;
  QAction* relocateAction = nullptr;
  QAction* reAnalyzeAction = nullptr;
  QAction* renameFileAction = nullptr;
  QAction* deleteFileAction = nullptr;
  QAction* copyToAction = nullptr;
  QAction* moveToAction = nullptr;
  QAction* showInFileManagerAction = nullptr;
  QAction* mixNowAction = nullptr;
  QAction* removeFromPlaylistAction = nullptr;
  QMenu* searchOptionsMenu = nullptr;
  QActionGroup* searchFieldGroup = nullptr;
  QList<QAction*> searchFieldActions;  // the eleven fields, in menu order
  IconButton* automixButton = nullptr;
  IconButton* playlistMenuButton = nullptr;
  IconButton* stopAnalyzeButton = nullptr;
  QAction* startAutomixAction = nullptr;
  QMenu* fadeLengthMenu = nullptr;
  QActionGroup* fadeLengthGroup = nullptr;
  QList<QAction*> fadeLengthActions;  // "0s" .. "16s"
  QAction* repeatAction = nullptr;
  QMenu* playlistMenu = nullptr;
  QAction* renamePlaylistAction = nullptr;
  QAction* clearPlaylistAction = nullptr;
  QAction* deletePlaylistAction = nullptr;
  QAction* shuffleAction = nullptr;
  QAction* removeDuplicatesAction = nullptr;
  QAction* savePlaylistAction = nullptr;
  QAction* autoRemovePlayedAction = nullptr;
  bool tallLayout = false;
  bool writeTagsEnabled = true;
  QStringList analyzeQueue;
  int analyzeIndex = 0;
  bool deck1Playing = false;
  bool deck2Playing = false;
  // Whether the engine runs automix (its state 59); "&Mix now" reads it.
  bool automixRunning = false;
  int scrollHandleSize = 6;
  int scrollBarWidth = 14;
  bool treeHasFocus = false;
  bool fileCommandRunning = false;  // a copy, move or tag write is under way

 private:
  // Building and settings (browserview.cpp).
  void buildFadeLengthMenu();
  void buildPlaylistMenu();
  void buildSearchOptionsMenu();
  void buildTrackMenu();
  void buildLayout();
  void loadAutomixOptions();
  // The search fields and automix options as the library stores them
  // (key to text); and the texts the panel read when it was built.
  QHash<QString, QString> optionTexts() const;
  QHash<QString, QString> m_storedOptions;
  void applyFadeLength();
  void applyBrowserSettings();
  void switchLibrary(const QString& path);
  bool playedTrackListed() const;

  // Search, footer and cover (browserview_search.cpp).
  void sendFooter();
  void searchFinished();
  void showCover(const QModelIndex& index);
  // Playlists (browserview_playlists.cpp). Whether the table shows the
  // list of the playlist current in the tree: only that list is stored
  // into it.
  bool showsCurrentPlaylist() const;
  void storePlaylist();
  void writePlaylistFromRows(bool allVisible);
  void playlistJobFinished(int jobId, const QString& path, bool ok);
  void sendBrowserError(const QString& text);
  // The store's jobs this panel asked for: id -> the playlist's name, and
  // whether the job makes a new playlist (else it rewrites one).
  struct PlaylistJob {
    QString name;
    bool created = false;
  };
  QHash<int, PlaylistJob> m_playlistJobs;
  // The engine's state and the browsing it reflects (browserview_engine.cpp).
  bool deckLoaded(int ch, const QVariant& payload);
  void browseTable(int step);
  void browseTree(int step);
  void switchPanes(int mode);
  void toggleCurrentTreeItem();
  // false when the deck plays and the deck-busy error went out instead.
  bool loadSelectedOnto(int ch, int loadChannel);
  void sendDeckBusy(int deck);
  void analyseNext();
  dj::control_value footerValue() const;

  QString m_fontFamily;
  QColor m_textColour;

  // The track file commands (browserview_files.cpp).
  dj::dbase::TrackPtr currentTrack() const;     // of the table's current index
  dj::dbase::TrackList selectedTracks() const;  // in row order, each once
  void removeFromList(const dj::dbase::TrackList& tracks);
  void browserError(const QString& text);
  void transferFiles(bool move);
};

}  // namespace dj::view
