/*
 * Holds Qt style sheets as character arrays, each built from adjacent literals that join into one
 * text. The selectors name widget classes, and a class selector also matches classes derived from
 * it, so a few rules cover a whole dialog. The images are taken from the program's Qt resources.
 * Being inline, each array is one object however many sources include the header.
 */
#pragma once

// The look the library panel's small dialogs share: black background,
// light grey bold text, buttons drawn from the close-dialog images.
namespace dj::view {

// A pressed button is usually hovered as well and both rules weigh the same, so :pressed has to
// stay after :hover to win.
inline constexpr char kDialogButtonStyle[] =
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:normal {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator{background: transparent;}"
    "QPushButton { height:23; width: 75;}";

// Disabling an entry lightens the field and dims the text, which narrows the contrast between
// them.
inline constexpr char kDialogEntryStyle[] =
    "QLineEdit {background:#666666; color:#E6E6E6; border: 1px solid #595959;}"
    "QLineEdit:disabled{background:#8C8C8C; color:#BFBFBF; border: 1px solid #595959;}";

inline constexpr char kExportDialogStyle[] =
    "QDialog{ font-weight=bold;border-width: 4px;background:#000000;color:white;}"
    "QAbstractButton{font-weight: bold;text-align: center;color:#E6E6E6}"
    "QLabel{font-weight: bold;color:#E6E6E6}";

// Unlike kExportDialogStyle, this also colours the titles of group boxes.
inline constexpr char kRenameDialogStyle[] =
    "QDialog{ font-weight=bold;border-width: 4px; background:#000000;}"
    "QAbstractButton{font-weight: bold;text-align: center;color:#E6E6E6}"
    "QLabel{font-weight: bold;color:#E6E6E6}QGroupBox{font-weight: bold;color:#E6E6E6}";

// Carries the dialog background and the button images in one sheet. The button rules repeat
// kDialogButtonStyle, so a change of images belongs in both.
inline constexpr char kDialogMessageBoxStyle[] =
    "QDialog {background:#000000;color:white;}"
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:normal {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator{background: transparent;}"
    "QPushButton { height:23; width: 75;}";

inline constexpr char kRenameFailureStyle[] =
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator{background: transparent;}"
    "QPushButton { height:23; width: 75;}";

// Sets no height or width, so the size of these buttons has to come from elsewhere.
inline constexpr char kCueButtonStyle[] =
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:normal {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator{background: transparent;}";

// The colours of kDialogEntryStyle again: QTextEdit does not derive from QLineEdit, so those
// selectors would not match it.
inline constexpr char kCueTextEditStyle[] =
    "QTextEdit {background:#666666; color:#E6E6E6; border: 1px solid #595959;}"
    "QTextEdit:disabled{background:#8C8C8C; color:#BFBFBF; border: 1px solid #595959;}";

inline constexpr char kCueWindowStyle[] =
    "QDialog{ font-weight=bold;border-width: 4px; background:#000000;}"
    "QAbstractButton{font-weight: bold;text-align: center;color:#E6E6E6}"
    "QLabel{font-weight: bold;color:#E6E6E6}";

}  // namespace dj::view
