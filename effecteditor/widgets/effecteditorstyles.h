#pragma once

// Style sheets of the effect editor: the effects page and every filter pane
// share the editor sheet; the parameter sliders and their pop-up have their
// own.

namespace dj::audio::styles {

// Set on the effects page and on every filter editor pane.
inline constexpr const char* kEffectEditor =
    "QPushButton{border-image:url(:/closeDialog/res/btn_normal.png);"
    "width:23px;height:23px;}"
    "QPushButton:disabled{border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover{border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed{border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator{image:none;background:transparent;}"
    "QComboBox{border:1px solid #363636;padding:1px 5px;"
    "background:qradialgradient(cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,"
    "stop:0 #212121,stop:1 #121212);color:white;}"
    "QComboBox::drop-down{width:12px;border:none;}"
    "QComboBox::down-arrow{image:url(:/sampler/arrow_combo_settings.png);}"
    "QComboBox QAbstractItemView{border:2px solid #414141;background:black;"
    "alternate-background-color:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
    "stop:0 #2B292A,stop:1 #0D0F0E);"
    "selection-background-color:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
    "stop:0 #1f1c1e,stop:1 #b3b3b3);color:white;}"
    "QComboBox QScrollBar:vertical{width:14px;border-image:url(:/sampler/scroll_bgnd.png);}"
    "QComboBox QScrollBar::handle:vertical{image:url(:/sampler/scroll_thumb.png);"
    "min-height:6px;margin:0 1px;}"
    "QComboBox QScrollBar::add-line:vertical,QComboBox QScrollBar::sub-line:vertical"
    "{height:10px;background:transparent;}"
    "QComboBox QScrollBar::up-arrow,QComboBox QScrollBar::down-arrow{image:none;}"
    "QComboBox QScrollBar::add-page,QComboBox QScrollBar::sub-page{background:none;}"
    "QSpinBox{background:qradialgradient(cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,"
    "stop:0 #212121,stop:1 #121212);color:white;}"
    "QSpinBox:disabled{background:#8C8C8C;color:#BFBFBF;border:1px solid #595959;}"
    "QSpinBox::up-arrow,QSpinBox::down-arrow{color:white;}"
    "QListWidget{border:2px solid #333333;background:black;"
    "alternate-background-color:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
    "stop:0 #302C2D,stop:1 #101010);color:white;font-weight:bold;}"
    "QHeaderView::section{margin:0 5px;background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
    "stop:0 #1c1a1e,stop:1 #499eb5);}"
    "QListWidget::item{background:black;margin:0 10px;}"
    "QListWidget::item:hover,QListWidget::item:selected{"
    "background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #1f1c1e,stop:1 #b3b3b3);}"
    "QListWidget QScrollBar:vertical{width:14px;border-image:url(:/sampler/scroll_bgnd.png);}"
    "QListWidget QScrollBar:horizontal{height:14px;"
    "border-image:url(:/sampler/h_scroll_bgnd.png);}"
    "QListWidget QScrollBar::handle{image:url(:/sampler/scroll_thumb.png);margin:0 1px;}"
    "QListWidget QScrollBar::add-line,QListWidget QScrollBar::sub-line"
    "{height:10px;width:10px;background:transparent;}"
    "QListWidget QScrollBar::add-page,QListWidget QScrollBar::sub-page{background:none;}"
    "QSlider{margin-top:3px;}"
    "QSlider::groove:horizontal{background:qradialgradient(cx:0.5,cy:0.5,radius:0.5,"
    "fx:0.5,fy:0.5,stop:0 #777873,stop:1 #43463d);}"
    "QSlider::handle:horizontal{background:#82E8FF;width:18px;border-radius:3px;}"
    "QSlider::add-page:horizontal{background:black;border:1px solid #333333;height:4px;}"
    "QSlider::add-page:horizontal:disabled,QSlider::sub-page:horizontal:disabled"
    "{background:black;}"
    "QSlider::handle:horizontal:disabled{background:#82E8FF;border-radius:4px;}"
    "FilterTabWidget::pane{background:black;border:2px solid #333333;}"
    "FilterTabWidget::tab-bar{border-top:1px solid #333333;}"
    "QTabBar::tab{background:black;color:white;}"
    "QTabBar::tab:selected{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
    "stop:0 #1c1a1e,stop:1 #499eb5);color:white;}";

// The page's smoothing group box.
inline constexpr const char* kSmoothingGroup =
    "QGroupBox{border:2px solid #333333;font-weight:bold;color:white;margin-top:2ex;}"
    "QGroupBox::title{subcontrol-origin:margin;padding:0 3px;background:transparent;}"
    "QGroupBox::indicator{width:15px;height:15px;}"
    "QGroupBox::indicator:unchecked{image:url(:/sampler/checkbox_normal_settings.png);}"
    "QGroupBox::indicator:checked{image:url(:/sampler/checkbox_selected_settings.png);}";

// A filter pane's "Enabled" group and its parameter groups.
inline constexpr const char* kPaneGroup =
    "QGroupBox{border: 2px solid #333333;font-weight: bold;color:white;margin-top: 2ex;}\n"
    "QGroupBox::title{subcontrol-origin:margin;padding: 0 3px;background-color:transparent;}\n"
    "QGroupBox::indicator {width: 15px;height: 15px;}\n"
    "QGroupBox::indicator:unchecked {image:url(:/sampler/checkbox_normal_settings.png);} \n"
    "QGroupBox::indicator:checked {image: url(:/sampler/checkbox_selected_settings.png);}";

// Each of a triple slider's three sliders: only the handles show; the
// triple slider paints the band behind them.
inline constexpr const char* kTripleSliderPart =
    "QSlider::handle:horizontal{width:18px;border:1px solid #5c5c5c;margin:-2px 0;"
    "border-radius:3px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
    "stop:0 #d4d4d4,stop:1 #afafaf);}"
    "QSlider::groove:horizontal{background:transparent;border:none;}"
    "QSlider::add-page:horizontal,QSlider::sub-page:horizontal"
    "{background:transparent;border:none;}"
    "QSlider::handle:horizontal:disabled{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
    "stop:0 #b4b4b4,stop:1 #8f8f8f);}"
    "QSlider::add-page:horizontal:disabled,QSlider::sub-page:horizontal:disabled"
    "{background:transparent;}";

// The number pop-up of the triple sliders.
inline constexpr const char* kPopUp =
    "QFrame{background-color:#595959;}"
    "QPushButton{border-image:url(:/closeDialog/res/btn_normal.png);"
    "width:23px;height:23px;}"
    "QPushButton:disabled{border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover{border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed{border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QScrollArea QScrollBar:vertical{border-image:url(:/sampler/scroll_bgnd.png);}"
    "QScrollArea QScrollBar::handle:vertical{image:url(:/sampler/scroll_thumb.png);}"
    "QComboBox{background:#666666;color:#E6E6E6;}"
    "QComboBox:disabled{background:#8C8C8C;color:#BFBFBF;border:1px solid #595959;}"
    "QComboBox QAbstractItemView{border:2px solid darkgray;background:#666666;"
    "selection-background-color:#737373;}"
    "QSlider::groove:horizontal{height:4px;border:1px solid #999999;"
    "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #B1B1B1,stop:1 #c4c4c4);}"
    "QSlider::handle:horizontal{width:18px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
    "stop:0 #b4b4b4,stop:1 #8f8f8f);}"
    "QSlider::add-page:horizontal{background:white;}";

// The pop-up's number box: white, with small arrows.
inline constexpr const char* kPopUpSpinBox =
    "QDoubleSpinBox{background-color:white;}"
    "QDoubleSpinBox::up-arrow{image:url(:/sampler/vscroll_up_arrow.png);width:7px;height:7px;}"
    "QDoubleSpinBox::down-arrow:vertical{image:url(:/sampler/vscroll_down_arrow.png);"
    "width:7px;height:7px;}";

}  // namespace dj::audio::styles
