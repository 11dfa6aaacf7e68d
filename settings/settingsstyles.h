/*
 * Holds the Qt style sheet text as compile-time string constants, which settings_window turns into
 * QStrings with fromLatin1 and sets on its widgets, so the text has to stay within Latin-1. The
 * page sheet goes on the window and cascades to its children, while the title, tab and dialog
 * button sheets are set on single widgets and win there over what they inherit. The title and tab
 * sheets come in pairs, and update_style picks between them by touch_used. Adjacent literals join
 * with nothing between them, so a space at the end of a piece, as in "1px solid " before
 * "#333333", is part of the rule.
 */
#pragma once

// Style sheets shared by the settings window and its pages.

namespace dj::settings_styles {

// Set on the settings window, so every page inherits it.
inline constexpr const char* kPage =
    "QSpinBox:disabled{background:#8C8C8C;color:#BFBFBF;border:1px solid #595959;}"
    "QScrollArea QPushButton, QScrollArea QWidget{background:#000000;border:none;}"
    "QScrollArea QComboBox, QComboBox{border:1px solid #363636;padding:1px 5px 1px 5px;"
    "background:qradialgradient(cx:0.5, cy:0.5, radius:1, fx:0.5, fy:0.5, stop:0 #212121, "
    "stop:1 #121212);color:white;}"
    "QScrollArea QComboBox QListView, QComboBox QListView{border:2px solid #414141;"
    "background:#000000;alternate-background-color:qlineargradient(x1:0, y1:0, x2:1, y2:0, "
    "stop:0 #2B292A, stop:1 #0D0F0E);selection-background-color:qlineargradient(x1:0, y1:0, "
    "x2:1, y2:0, stop:0 #1f1c1e, stop:1 #b3b3b3);color:white;}"
    "QAbstractButton{font-weight:bold;text-align:center;color:#E6E6E6;}"
    "QLabel{font-weight:bold;color:white;}"
    "QComboBox::drop-down{border:none;width:12px;}"
    "QComboBox::down-arrow{image:url(:/sampler/arrow_combo_settings.png);}"
    "QComboBox::disabled{background:#8C8C8C;color:white;border:1px solid #363636;"
    "padding:1px 5px 1px 5px;}"
    "QComboBox QListView QScrollBar:vertical{border-image:url(:/sampler/scroll_bgnd.png);"
    "width:14px;}"
    "QComboBox QListView QScrollBar::handle:vertical{height:6px;width:14px;"
    "border-image:url(:/sampler/scroll_thumb.png) 0 0 0 0 stretch stretch;"
    "border-top:1px transparent;border-bottom:1px transparent;margin:0 1px;}"
    "QComboBox QListView QScrollBar::add-line:vertical{height:10px;background:transparent;"
    "subcontrol-position:bottom;}"
    "QComboBox QListView QScrollBar::sub-line:vertical{height:10px;background:transparent;"
    "subcontrol-position:top;}"
    "QComboBox QListView QScrollBar::down-arrow:vertical{width:0px;height:10px;}"
    "QComboBox QListView QScrollBar:up-arrow:vertical{width:0px;height:10px;}"
    "QComboBox QListView QScrollBar::add-page:vertical, "
    "QComboBox QListView QScrollBar::sub-page:vertical{background:none;}"
    "QCheckBox::indicator, QRadioButton::indicator{width:15px;height:15px;}"
    "QCheckBox::indicator:unchecked, QRadioButton::indicator:unchecked"
    "{image:url(:/sampler/checkbox_normal_settings.png);}"
    "QCheckBox::indicator:checked, QRadioButton::indicator:checked"
    "{image:url(:/sampler/checkbox_selected_settings.png);}"
    "QSlider::groove:horizontal{height:4px;background:qradialgradient(cx:0.5, cy:0.5, "
    "radius:1, fx:0.5, fy:0.5, stop:0 #777873, stop:1 #43463d);margin:2px 0;}"
    "QSlider::handle:horizontal{background:#82E8FF;width:10px;margin:-8px 0;}"
    "QLineEdit{background:qradialgradient(cx:0.5, cy:0.5, radius:1, fx:0.5, fy:0.5, "
    "stop:0 #212121, stop:1 #121212);color:white;border:1px solid #333333;}";

// The Ok button, and the about page's update check button.
inline constexpr const char* kOkButton =
    "QPushButton {border-image:url(:/sampler/btn_ok_nornal_settings.png) 10 10 10 10 ; border: 10 "
    "px transparent; border-radius: 75px;}QPushButton:normal "
    "{border-image:url(:/sampler/btn_ok_nornal_settings.png);}QPushButton:hover "
    "{border-image:url(:/sampler/btn_ok_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/btn_ok_pressed_settings.png);color:#68E8FF;}QPushButton::menu-"
    "indicator{background: transparent;}QPushButton { height:75; width: 75;}";

// The Cancel button, and every page's "Default" button.
inline constexpr const char* kCancelButton =
    "QPushButton {border-image:url(:/sampler/btn_cancel_nornal_settings.png) 10 10 10 10 ; "
    "border: 10 px transparent; border-radius: 65px;}QPushButton:normal "
    "{border-image:url(:/sampler/btn_cancel_nornal_settings.png);}QPushButton:hover "
    "{border-image:url(:/sampler/btn_cancel_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/btn_cancel_pressed_settings.png); color: "
    "#68E8FF;}QPushButton::menu-indicator{background: transparent;}QPushButton { height:65; "
    "width: 65;}";

// The window's Ok and Cancel: ordinary dialog buttons, as the message boxes
// draw theirs.
inline constexpr const char* kDialogButton =
    "QPushButton{border-image:url(:/closeDialog/res/btn_normal.png);color:#E6E6E6;"
    "font-weight:bold;min-width:75px;min-height:23px;padding:0 8px;}"
    "QPushButton:hover{border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed{border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton:disabled{border-image:url(:/closeDialog/res/btn_disabled.png);}";

// The window's constructor sets this on the title label itself, so the underline stays off the
// other labels of the window. White and bold repeat what the inherited QLabel rule gives; the 16px
// size and the 2px bottom border are what this sheet adds.
inline constexpr const char* kTitle =
    "QLabel{color:white;font-size:16px; font-weight:bold; border-bottom: 2px solid #333333;}";
// Takes the place of the whole kTitle sheet, so colour, weight and border have to be repeated
// here; only the size differs, 24px against 16px. update_style compares the label's sheet with
// this text first, so later calls don't polish the label again.
inline constexpr const char* kTouchTitle =
    "QLabel{color:white;font-size:24px; font-weight:bold; border-bottom: 2px solid #333333;}";

// A style sheet writes the class dj::VerticalTabBar as dj--VerticalTabBar, because "::" introduces
// a subcontrol there; after a rename of the class or namespace these rules would silently match
// nothing. add_tab puts the tabs on the West side, so the pane's left border is the line between
// tabs and page. Selection overrides margins: a tab has margin-right 10px, a selected one -2px on
// both sides, and the more specific first and last rules set the outer side back to 0, so a
// selected first tab of several has left 0 and right -2px.
inline constexpr const char* kTabs =
    "QTabWidget{margin-top:100px;}QTabWidget::pane{background: #000000;border-left:1px solid "
    "#333333;border-top: 1px solid #333333;}QTabWidget::tab-bar {border-top: 1px solid "
    "#333333;}dj--VerticalTabBar::tab {margin-right:10px;background: #000000;  min-width: "
    "100px;max-height:15px;}dj--VerticalTabBar::tab:selected "
    "{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1c1a1e, stop:1 #499eb5) ; color: "
    "white;}dj--VerticalTabBar::tab:selected {margin-left: -2px; margin-right: "
    "-2px;}dj--VerticalTabBar::tab:first:selected {margin-left: "
    "0;}dj--VerticalTabBar::tab:last:selected {margin-right: 0;}dj--VerticalTabBar::tab:only-one "
    "{ margin: 0;}";
// Replaces kTabs as a whole when touch_used is set, so the shared pane and colour rules are
// repeated. Tabs get larger and further apart: min-width 120px against 100px, max-height 25px
// against 15px, and a 25px bottom margin, with the bar moved down by 30px. The selected rule here
// changes only background and text colour, so a selected tab keeps the 10px right margin that
// kTabs would turn into -2px.
inline constexpr const char* kTouchTabs =
    "QTabWidget{margin-top:100px;}QTabWidget::pane{background: #000000;border-left:1px solid "
    "#333333;border-top: 1px solid #333333;}QTabWidget::tab-bar {border-top: 1px solid #333333; "
    "top: 30px;}dj--VerticalTabBar::tab {margin-right:10px; margin-bottom:25px; background: "
    "#000000;  min-width: 120px;max-height:25px; min-height:25;}dj--VerticalTabBar::tab:selected "
    "{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1c1a1e, stop:1 #499eb5) ; color: "
    "white;}";

// The message boxes of the pages.
inline constexpr const char* kMessage =
    "QLabel{font-weight: bold;color:#E6E6E6}QDialog{ font-weight=bold;border-width: 4px; "
    "background:#000000;}QAbstractButton{font-weight: bold;text-align: "
    "center;color:#E6E6E6}QPushButton "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:normal "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:disabled "
    "{border-image:url(:/closeDialog/res/btn_disabled.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}QPushButton::menu-indicator{"
    "background: transparent;}QPushButton { height:23; width: 75;}";

}  // namespace dj::settings_styles
