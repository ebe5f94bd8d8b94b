/*
 * Holds the look of the application: a dark and a light colour for each token, fonts, icon glyphs
 * and the style sheet built from them. Theme::apply is the entry point: it loads the icon font,
 * installs the focus filter and the slider style once, records the theme in g_dark, then sets
 * palette, font and style sheet. Calling it again with the other value switches the theme. Colour
 * functions without a dark argument follow g_dark, while those with one can compute either theme.
 * The style sheet is a template whose @names are replaced by colours, font family and image paths.
 */
#include "theme/theme.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// apply is the one writer. Until it has run, the overloads without a dark argument answer for the
// dark theme.
bool g_dark = true;
// Empty until loadFonts succeeds, and empty for good when the font cannot be loaded.
QString g_iconFamily;

struct Pair {
  const char* dark;
  const char* light;
};

// The switch has no default label, so compilers that check enum switches can point out a token
// without colours. A value that matches no case falls through to magenta in both themes, which
// stands out on screen.
Pair pairOf(Token token) {
  switch (token) {
    case Token::window:
      return {"#0F1417", "#F5F7F8"};
    case Token::surface:
      return {"#161D21", "#FFFFFF"};
    case Token::surface2:
      return {"#1E272C", "#EEF2F3"};
    case Token::border:
      return {"#2A353B", "#D8DEE1"};
    case Token::text:
      return {"#E6EDF0", "#1B2327"};
    case Token::text2:
      return {"#9AA8AF", "#5C6B73"};
    case Token::accent:
      return {"#2BB5A3", "#0B7A6F"};
    case Token::accentHover:
      return {"#3CC7B5", "#08665C"};
    case Token::onAccent:
      return {"#06201C", "#FFFFFF"};
    case Token::success:
      return {"#3FB950", "#1A7F37"};
    case Token::warning:
      return {"#F0883E", "#BC4C00"};
    case Token::error:
      return {"#F85149", "#CF222E"};
  }
  return {"#FF00FF", "#FF00FF"};
}

// Writes a colour with its alpha for the style sheet, where QColor::name() would drop the alpha.
// Opaque #2BB5A3 becomes rgba(43,181,163,255).
QString rgba(const QColor& color) {
  return u"rgba(%1,%2,%3,%4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// Maps icon names to characters of the icon font. The codes lie in Unicode's private use area
// below 0x10000, so one char16_t holds each. In another font these characters have no agreed
// shape.
const QHash<QString, char16_t>& iconCodes() {
  static const QHash<QString, char16_t> codes = {
      {u"work"_s, 0xe8f9},
      {u"add_circle"_s, 0xe147},
      {u"devices"_s, 0xe1b1},
      {u"settings"_s, 0xe8b8},
      {u"person"_s, 0xe7fd},
      {u"refresh"_s, 0xe5d5},
      {u"close"_s, 0xe5cd},
      {u"play_arrow"_s, 0xe037},
      {u"pause"_s, 0xe034},
      {u"skip_previous"_s, 0xe045},
      {u"skip_next"_s, 0xe044},
      {u"fullscreen"_s, 0xe5d0},
      {u"fullscreen_exit"_s, 0xe5d1},
      {u"grid_view"_s, 0xe9b0},
      {u"cloud_off"_s, 0xe2c1},
      {u"content_copy"_s, 0xe14d},
      {u"open_in_new"_s, 0xe89e},
      {u"check_circle"_s, 0xe86c},
      {u"error"_s, 0xe000},
      {u"folder_open"_s, 0xe2c8},
      {u"library_add"_s, 0xe02e},
      {u"arrow_upward"_s, 0xe5d8},
      {u"add"_s, 0xe145},
      {u"visibility"_s, 0xe8f4},
      {u"visibility_off"_s, 0xe8f5},
      {u"logout"_s, 0xe9ba},
      {u"edit"_s, 0xe3c9},
      {u"delete"_s, 0xe872},
      {u"language"_s, 0xe894},
      {u"dark_mode"_s, 0xe51c},
      {u"light_mode"_s, 0xe518},
      {u"brightness_auto"_s, 0xe1ab},
      {u"info"_s, 0xe88e},
      {u"warning"_s, 0xe002},
      {u"upload"_s, 0xf09b},
      {u"cloud_upload"_s, 0xe2c3},
      {u"arrow_back"_s, 0xe5c4},
      {u"translate"_s, 0xe8e2},
      {u"videocam"_s, 0xe04b},
      {u"expand_more"_s, 0xe5cf},
      {u"chevron_right"_s, 0xe5cc},
      {u"schedule"_s, 0xe8b5},
      {u"replay"_s, 0xe042},
      {u"folder"_s, 0xe2c7},
      {u"lock"_s, 0xe897},
      {u"lock_open"_s, 0xe898},
      {u"movie"_s, 0xe02c},
      {u"download"_s, 0xf090},
      {u"speed"_s, 0xe9e4},
      {u"sensors"_s, 0xe51e},
      {u"graphic_eq"_s, 0xe1b8},
      {u"timeline"_s, 0xe922},
      {u"fast_forward"_s, 0xe01f},
      {u"keyboard"_s, 0xe312},
      {u"help"_s, 0xe887},
      {u"search"_s, 0xe8b6},
      {u"description"_s, 0xe873},
      {u"memory"_s, 0xe322},
      {u"sync"_s, 0xe627},
      {u"pending"_s, 0xef64},
      {u"hourglass_empty"_s, 0xe88b},
      {u"done"_s, 0xe876},
      {u"check"_s, 0xe5ca},
      {u"remove_circle"_s, 0xe15c},
      {u"phone"_s, 0xe0cd},
      {u"sms"_s, 0xe625},
      {u"badge"_s, 0xea67},
      {u"business"_s, 0xe0af},
      {u"key"_s, 0xe73c},
      {u"play_circle"_s, 0xe1c4},
      {u"stop"_s, 0xe047},
      {u"cancel"_s, 0xe5c9},
      {u"arrow_drop_down"_s, 0xe5c5},
      {u"more_vert"_s, 0xe5d4},
      {u"history"_s, 0xe889},
      {u"link"_s, 0xe157},
      {u"tune"_s, 0xe429},
      {u"system_update"_s, 0xe62a},
      {u"expand_less"_s, 0xe5ce},
  };
  return codes;
}

// An icon glyph saved once per theme where the style sheet can refer to it
// (style sheets take images by file name only): the drop-down arrow, the tick
// of a checked box.
QString glyphImage(const QString& glyph, Token colour, int size, bool dark) {
  // Being static, the folder lasts until the process ends, as long as style sheets may refer to
  // its files.
  static QTemporaryDir folder;
  // The file name carries glyph and theme but neither colour nor size, as in expand_more-dark.png.
  // Asking for the same glyph in the same theme with another colour or size would return the first
  // picture, so each glyph needs one fixed look per theme.
  const QString path = folder.filePath(glyph + (dark ? u"-dark.png"_s : u"-light.png"_s));
  if (!QFile::exists(path) && folder.isValid()) {
    // Saved at twice the size for sharp high-density screens: an 18-pixel arrow becomes a 36-pixel
    // file, which the style sheet's width and height bring back to 18.
    Theme::glyphIcon(glyph, Theme::color(colour, dark), size).pixmap(QSize(size, size), 2.0).save(path);
  }
  return path;
}

}  // namespace

bool Theme::isDark() {
  return g_dark;
}

QColor Theme::color(Token token) {
  return color(token, g_dark);
}

QColor Theme::color(Token token, bool dark) {
  const Pair pair = pairOf(token);
  return QColor(QString::fromLatin1(dark ? pair.dark : pair.light));
}

// The token's colour at 14% opacity, to be laid over some ground. styleSheet repeats the 0.14 in
// its own helper, and onTint measures contrast against this value, so the two places must change
// together.
QColor Theme::tint(Token token) {
  return tint(token, g_dark);
}

QColor Theme::tint(Token token, bool dark) {
  QColor c = color(token, dark);
  c.setAlphaF(0.14f);
  return c;
}

// Flattens a translucent colour onto a ground channel by channel and returns an opaque colour.
// With alpha 0.14, a channel of 1.0 over 0.0 gives 0.14. The alpha of the bottom colour is
// ignored, so it has to be opaque for a true result.
QColor Theme::over(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  auto mix = [a](double t, double b) { return t * a + b * (1.0 - a); };
  return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                          float(mix(top.blueF(), bottom.blueF())));
}

// The WCAG contrast ratio: each channel is made linear, weighted into a luminance from 0 to 1, and
// the lighter one goes on top, so the order of arguments does not matter. White on black gives
// 1.05 / 0.05 = 21, equal colours give 1. Alpha plays no part; flatten translucent colours with
// over() first.
double Theme::contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Theme::onTint(Token token, Token ground) {
  return onTint(token, ground, g_dark);
}

// Finds a text colour for a token on its own tint. The tint is flattened onto the ground first,
// because contrast() needs the colour that is really seen; the text then moves in 4% steps until
// it reaches 4.5:1, the WCAG minimum for normal text. A token that already reaches it is returned
// unchanged. Forty steps bound the loop, a factor of about 4.8 in brightness, since lighter()
// cannot move pure black and would otherwise never finish.
QColor Theme::onTint(Token token, Token ground, bool dark) {
  const QColor background = over(tint(token, dark), color(ground, dark));
  QColor text = color(token, dark);
  // Small steps towards black or white keep the hue recognisable.
  for (int step = 0; step < 40 && contrast(text, background) < 4.5; ++step)
    text = dark ? text.lighter(104) : text.darker(104);
  return text;
}

QColor Theme::backdrop() {
  // 102 of 255 is black at 40% opacity.
  return QColor(0, 0, 0, 102);
}

int Theme::pageMargin(int windowWidth) {
  // A window 999 wide still gets the smaller step; 1000 is the first to get the larger one.
  return windowWidth < 1000 ? space::l : space::xl;
}

void Theme::loadFonts() {
  static bool loaded = false;
  if (loaded) return;
  // Set before the attempt, so a failed load is not tried again. The first call therefore has to
  // come after the application object exists, which QFontDatabase needs.
  loaded = true;
  const int id = QFontDatabase::addApplicationFont(
      u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s);
  if (id >= 0) {
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) g_iconFamily = families.first();
  }
}

// The families are tried in order for each missing character or font. Sizes are in pixels, like
// those in the style sheet, so the two agree whatever the screen's point scaling.
QFont Theme::font(int pixelSize, QFont::Weight weight) {
  QFont f(u"Noto Sans CJK SC"_s);
  f.setFamilies({u"Noto Sans CJK SC"_s, u"Noto Sans"_s, u"DejaVu Sans"_s, u"sans-serif"_s});
  f.setPixelSize(pixelSize);
  f.setWeight(weight);
  return f;
}

QFont Theme::monoFont(int pixelSize) {
  QFont f(u"Noto Sans Mono CJK SC"_s);
  f.setFamilies({u"Noto Sans Mono CJK SC"_s, u"DejaVu Sans Mono"_s, u"monospace"_s});
  // Matters when none of the named families is installed: Qt then looks for a fixed-width font
  // rather than any font.
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(pixelSize);
  return f;
}

// Loads the font on demand, so callers need not run apply first. Without the icon font the family
// is empty and Qt falls back to a default font; hasIconFont tells the two cases apart.
QFont Theme::iconFont(int pixelSize) {
  loadFonts();
  QFont f(g_iconFamily);
  f.setPixelSize(pixelSize);
  return f;
}

bool Theme::hasIconFont() {
  loadFonts();
  return !g_iconFamily.isEmpty();
}

// An unknown name gives an empty string, so glyphIcon draws nothing and returns a transparent icon
// of the right size.
QString Theme::icon(const QString& name) {
  auto it = iconCodes().constFind(name);
  if (it == iconCodes().constEnd()) return QString();
  return QString(QChar(*it));
}

QIcon Theme::glyphIcon(const QString& name, const QColor& color, int pixelSize) {
  QIcon result;
  // One pixmap for normal and one for double-density screens. With the device pixel ratio set,
  // painting stays in logical units: for 16 pixels both passes draw into a 16 by 16 rectangle,
  // while the second pixmap holds 32 by 32.
  for (const qreal scale : {1.0, 2.0}) {
    QPixmap pixmap(QSize(pixelSize, pixelSize) * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap has undefined contents, so it must be cleared before the glyph is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(iconFont(pixelSize));
    p.setPen(color);
    p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, icon(name));
    p.end();
    result.addPixmap(pixmap);
  }
  return result;
}

// Rules such as QLabel[textStyle="error"] are matched when a widget is polished, so changing the
// property alone leaves the old look. Call this after setProperty. It covers the widget itself,
// not its children.
void Theme::repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

// Builds the full sheet for either theme without touching g_dark. It reads g_iconFamily but does
// not load the font before doing so; loadFonts has to run first, as it does in apply, or icon
// buttons and labels get the sans-serif family.
QString Theme::styleSheet(bool dark) {
  auto c = [dark](Token t) { return color(t, dark).name(); };
  auto tintOf = [dark](Token t) {
    QColor col = color(t, dark);
    col.setAlphaF(0.14f);
    return rgba(col);
  };
  // The disabled colours are the normal ones with less opacity, so they fade towards whatever
  // ground they lie on instead of needing a shade for each.
  QColor disabledText = color(Token::text, dark);
  disabledText.setAlphaF(0.4f);
  QColor disabledAccent = color(Token::accent, dark);
  disabledAccent.setAlphaF(0.4f);
  QColor disabledOnAccent = color(Token::onAccent, dark);
  disabledOnAccent.setAlphaF(0.6f);
  QColor hover = color(Token::accent, dark);
  hover.setAlphaF(0.10f);
  const QString iconFamily = g_iconFamily.isEmpty() ? u"sans-serif"_s : g_iconFamily;

  // Sizes in Qt style sheets exclude padding and border, so the focus rules shrink the content by
  // what the thicker border adds and nothing jumps. A plain button is 34 + 2×1 = 36 high, focused
  // 32 + 2×2 = 36; sideways 16 + 1 equals 15 + 2. A focused primary button has 28 + 2×2 + 2×2 =
  // 36. The slider handle's margin of -6 lets 16 pixels sit centred on a groove of 4. Change such
  // numbers in pairs.
  QString css =
      uR"(
* { font-family: "Noto Sans CJK SC", "Noto Sans", "DejaVu Sans"; font-size: 14px; color: @text; }
QMainWindow, QDialog, QWidget[surface="window"] { background: @window; }
QWidget[surface="surface"] { background: @surface; }
QToolTip { background: @surface2; color: @text; border: 1px solid @border; padding: 4px 8px; border-radius: 6px; }
QFrame[card="true"] { background: @surface; border: 1px solid @border; border-radius: 10px; }
QFrame[card="true"] QLabel { background: transparent; border: none; }
QFrame[dropZone="true"] { background: @surface2; border: 1px dashed @border; border-radius: 8px; }
QFrame[dropZone="true"][active="true"] { border: 2px dashed @accent; }
QFrame[divider="true"] { background: @border; border: none; min-height: 1px; max-height: 1px; }
QFrame[alert="success"] { background: @successTint; border: none; border-radius: 8px; }
QFrame[alert="warning"] { background: @warningTint; border: none; border-radius: 8px; }
QFrame[alert="error"] { background: @errorTint; border: none; border-radius: 8px; }
QFrame[alert="info"] { background: @surface2; border: none; border-radius: 8px; }
QFrame[alert] QLabel { background: transparent; }
QLabel { background: transparent; }
QLabel[textStyle="pageTitle"] { font-size: 20px; font-weight: 600; }
QLabel[textStyle="section"] { font-size: 16px; font-weight: 600; }
QLabel[textStyle="caption"] { font-size: 12px; color: @text2; }
QLabel[textStyle="secondary"] { color: @text2; }
QLabel[textStyle="error"] { color: @error; }
QLabel[textStyle="warning"] { color: @warning; }
QLabel[textStyle="success"] { color: @success; }
QLabel[textStyle="mono"] { font-family: "Noto Sans Mono CJK SC", "DejaVu Sans Mono"; }
QLabel[textStyle="link"] { color: @accent; }
QLabel[textStyle="icon"] { font-family: "@iconFamily"; font-size: 20px; color: @text2; }

QPushButton, QToolButton { min-height: 34px; max-height: 34px; padding: 0 16px; border-radius: 8px;
  border: 1px solid @border; background: transparent; color: @text; }
QPushButton:hover, QToolButton:hover { background: @hover; }
QPushButton:focus, QToolButton:focus { border: 2px solid @accent; min-height: 32px; max-height: 32px; padding: 0 15px; }
QPushButton:disabled, QToolButton:disabled { color: @disabledText; border-color: @border; }
QPushButton[kind="primary"] { background: @accent; color: @onAccent; border: none; font-weight: 600;
  min-height: 36px; max-height: 36px; }
QPushButton[kind="primary"]:hover { background: @accentHover; }
QPushButton[kind="primary"]:focus { border: 2px solid @accent; padding: 2px 14px; background-clip: content;
  min-height: 28px; max-height: 28px; }
QPushButton[kind="primary"]:disabled { background: @disabledAccent; color: @disabledOnAccent; }
QPushButton[kind="primary"][tone="danger"] { background: @error; }
QPushButton[kind="primary"][tone="danger"]:hover { background: @error; }
QPushButton[kind="primary"][tone="danger"]:disabled { background: @disabledError; }
QPushButton[kind="secondary"] { border: 1px solid @accent; color: @accent; }
QPushButton[kind="secondary"]:disabled { border-color: @disabledAccent; color: @disabledAccent; }
QPushButton[kind="danger"] { border: 1px solid @error; color: @error; }
QPushButton[kind="danger"]:disabled { border-color: @disabledError; color: @disabledError; }
QPushButton[kind="text"], QToolButton[kind="text"] { border: none; color: @accent; padding: 0 8px;
  min-height: 36px; max-height: 36px; }
QPushButton[kind="text"]:focus, QToolButton[kind="text"]:focus { border: 2px solid @accent; min-height: 32px; max-height: 32px; padding: 0 6px; }
QPushButton[kind="text"]:disabled { color: @disabledAccent; }
QPushButton[kind="icon"], QToolButton[kind="icon"] { border: none; padding: 0; min-width: 36px; max-width: 36px;
  min-height: 36px; max-height: 36px; font-family: "@iconFamily"; font-size: 20px; color: @text2; }
QPushButton[kind="icon"]:hover, QToolButton[kind="icon"]:hover { color: @accent; background: @hover; }
QPushButton[kind="icon"]:focus, QToolButton[kind="icon"]:focus { border: 2px solid @accent; min-width: 32px; max-width: 32px; min-height: 32px; max-height: 32px; }
QPushButton[kind="icon"]:disabled, QToolButton[kind="icon"]:disabled { color: @disabledText2; background: transparent; }
QPushButton[compact="true"], QToolButton[compact="true"] { min-height: 28px; max-height: 28px; padding: 0 10px; font-size: 12px; }

QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {
  min-height: 34px; padding: 0 10px; border-radius: 8px; border: 1px solid @border;
  background: @surface2; color: @text; selection-background-color: @accent; selection-color: @onAccent; }
QPlainTextEdit, QTextEdit { padding: 6px 10px; }
QLineEdit[variant="outlined"], QComboBox[variant="outlined"] { background: transparent; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus { border: 2px solid @accent; padding: 0 9px; }
QLineEdit:disabled, QComboBox:disabled { color: @disabledText; }
QLineEdit[invalid="true"] { border: 1px solid @error; }
QLineEdit[readOnly="true"] { color: @text2; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox::down-arrow { image: url(@arrowImage); width: 18px; height: 18px; }
QComboBox::down-arrow:disabled { image: none; }
QComboBox QAbstractItemView { background: @surface2; border: 1px solid @border; outline: none; padding: 4px;
  selection-background-color: @hover; selection-color: @accent; }
QComboBox QAbstractItemView::item { min-height: 32px; padding: 0 8px; border-radius: 6px; color: @text; }
QComboBox QAbstractItemView::item:hover { background: @hover; }
QComboBox QAbstractItemView::item:selected { background: @hover; color: @accent; }

QSlider { background: transparent; min-height: 20px; }
QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: @track; }
QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: @accent; }
QSlider::add-page:horizontal { height: 4px; border-radius: 2px; background: @track; }
QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; background: @accent;
  border: none; }
QSlider::handle:horizontal:hover { background: @accentHover; }
QSlider:focus { border: 2px solid @accent; border-radius: 8px; }
QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled { background: @disabledAccent; }
QSlider::add-page:horizontal:disabled, QSlider::groove:horizontal:disabled { background: @disabledTrack; }

QCheckBox, QRadioButton { spacing: 8px; background: transparent; }
QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; border: 2px solid @text2; border-radius: 4px; background: transparent; }
QRadioButton::indicator { border-radius: 9px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: @accent; border-color: @accent; }
QCheckBox::indicator:checked { image: url(@checkImage); }
QCheckBox:focus, QRadioButton:focus { color: @accent; }

QProgressBar { border: none; border-radius: 3px; background: @surface2; max-height: 6px; min-height: 6px; text-align: center; }
QProgressBar::chunk { background: @accent; border-radius: 3px; }
QProgressBar[tone="error"]::chunk { background: @error; }

QTabBar::tab { background: transparent; color: @text2; padding: 8px 16px; border: none; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: @accent; border-bottom: 2px solid @accent; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @track; border-radius: 5px; min-height: 32px; }
QScrollBar::handle:hover { background: @text2; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: @track; border-radius: 5px; min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QListView, QTreeView, QTableView { background: transparent; border: none; outline: none; }
QListView[checkList="true"]::item { min-height: 32px; padding: 0 8px; border-radius: 6px; color: @text; }
QListView[checkList="true"]::item:hover { background: @hover; }
QListView[checkList="true"]::item:selected { background: @surface2; color: @accent; }
QListView[checkList="true"]::indicator { width: 14px; height: 14px; border: 2px solid @text2; border-radius: 4px; background: transparent; }
QListView[checkList="true"]::indicator:checked { background: @accent; border-color: @accent; image: url(@checkImage); }
QMenu { background: @surface; border: 1px solid @border; padding: 4px; border-radius: 8px; }
QMenu::item { padding: 6px 20px; border-radius: 6px; }
QMenu::item:selected { background: @surface2; }
QMessageBox { background: @surface; }
QDialog { background: @surface; border: 1px solid @border; }
QDialog[overlay="true"] { background: transparent; border: none; }
QFrame[dialogCard="true"] { background: @surface; border: 1px solid @border; border-radius: 10px; }
QFrame[dialogCard="true"] QLabel { background: transparent; border: none; }
)"_s;
  // From here each name is replaced as plain text, so a name that begins with another must go
  // before the shorter one. A new placeholder has to be placed by the same rule, and one without a
  // line here would stay in the sheet as it is.
  css.replace(u"@iconFamily"_s, iconFamily);
  QColor disabledText2 = color(Token::text2, dark);
  disabledText2.setAlphaF(float(disabledOpacity));
  // Ahead of @disabledText, which would otherwise match its first part and leave a stray 2 behind
  // the colour.
  css.replace(u"@disabledText2"_s, rgba(disabledText2));
  // A track reads at 3:1 on the window and on cards: the secondary text colour.
  QColor disabledTrack = color(Token::text2, dark);
  disabledTrack.setAlphaF(float(disabledOpacity));
  css.replace(u"@disabledTrack"_s, rgba(disabledTrack));
  css.replace(u"@track"_s, c(Token::text2));
  css.replace(u"@arrowImage"_s, glyphImage(u"expand_more"_s, Token::text2, 18, dark));
  // Drawn in the onAccent colour because a checked box is filled with the accent.
  css.replace(u"@checkImage"_s, glyphImage(u"check"_s, Token::onAccent, 16, dark));
  css.replace(u"@window"_s, c(Token::window));
  // Before @surface, for the same reason as the longer names elsewhere.
  css.replace(u"@surface2"_s, c(Token::surface2));
  css.replace(u"@surface"_s, c(Token::surface));
  css.replace(u"@border"_s, c(Token::border));
  // Replacing @text first would turn @text2 into #E6EDF02 in the dark theme, which is not the
  // secondary colour.
  css.replace(u"@text2"_s, c(Token::text2));
  css.replace(u"@text"_s, c(Token::text));
  // Has to precede @accent. The order of @onAccent is free, since the @ directly before its name
  // keeps @accent from matching inside it.
  css.replace(u"@accentHover"_s, c(Token::accentHover));
  css.replace(u"@onAccent"_s, c(Token::onAccent));
  css.replace(u"@accent"_s, c(Token::accent));
  // The three tints go before @success, @warning and @error, whose names they begin with.
  css.replace(u"@successTint"_s, tintOf(Token::success));
  css.replace(u"@warningTint"_s, tintOf(Token::warning));
  css.replace(u"@errorTint"_s, tintOf(Token::error));
  css.replace(u"@success"_s, c(Token::success));
  css.replace(u"@warning"_s, c(Token::warning));
  css.replace(u"@error"_s, c(Token::error));
  // Translucent, so a single hover colour works on windows, cards and list rows alike.
  css.replace(u"@hover"_s, rgba(hover));
  css.replace(u"@disabledText"_s, rgba(disabledText));
  css.replace(u"@disabledAccent"_s, rgba(disabledAccent));
  QColor disabledError = color(Token::error, dark);
  disabledError.setAlphaF(0.4f);
  css.replace(u"@disabledError"_s, rgba(disabledError));
  css.replace(u"@disabledOnAccent"_s, rgba(disabledOnAccent));
  return css;
}

namespace {

// Buttons, drop-downs, check boxes and sliders take focus from the keyboard only,
// so their focus ring marks where the keyboard is and never follows a click.
class KeyboardFocusOnly : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Installed on the application, so it sees the events of every object and acts when a widget is
  // polished, which happens before it is first shown. A focus policy set after that is left alone.
  // Returning false passes the event on, so the widget still gets its own polish.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      auto* widget = static_cast<QWidget*>(object);
      if ((qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget)) &&
          !qobject_cast<QScrollBar*>(widget) && (widget->focusPolicy() & Qt::ClickFocus))
        widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::ClickFocus));
    }
    return false;
  }
};

// A click on a slider's track jumps there, as on a seek bar anywhere else;
// the platform styles would move it by a page step (ten milliseconds on a
// millisecond slider).
class ThemeStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Both hints are masks of mouse buttons. The left button sets the position directly, and an
    // empty page mask keeps any other button from moving the slider by a page. Every other hint
    // goes to the platform's style.
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    if (hint == QStyle::SH_Slider_PageSetButtons) return Qt::NoButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

// Call it before the first windows are shown: widgets polished earlier have missed the focus
// filter and keep taking focus on a click.
void Theme::apply(QApplication& app, bool dark) {
  loadFonts();
  static KeyboardFocusOnly* focusFilter = nullptr;
  // Installed once however often the theme changes; the application owns the filter as its parent.
  if (!focusFilter) {
    focusFilter = new KeyboardFocusOnly(&app);
    app.installEventFilter(focusFilter);
  }
  static bool styled = false;
  if (!styled) {
    styled = true;
    // The application takes ownership of the style. Both themes share it, so a switch needs just
    // the palette and the sheet.
    app.setStyle(new ThemeStyle);
  }
  // Set ahead of the application's setters below, which send change events to widgets: a handler
  // that asks for a colour without naming a theme then gets the new one.
  g_dark = dark;
  // The palette serves whatever is painted from it rather than by a style sheet rule, so its roles
  // use the same tokens as the sheet.
  QPalette p;
  p.setColor(QPalette::Window, color(Token::window, dark));
  p.setColor(QPalette::WindowText, color(Token::text, dark));
  p.setColor(QPalette::Base, color(Token::surface2, dark));
  p.setColor(QPalette::AlternateBase, color(Token::surface, dark));
  p.setColor(QPalette::Text, color(Token::text, dark));
  p.setColor(QPalette::PlaceholderText, color(Token::text2, dark));
  p.setColor(QPalette::Button, color(Token::surface, dark));
  p.setColor(QPalette::ButtonText, color(Token::text, dark));
  p.setColor(QPalette::Highlight, color(Token::accent, dark));
  p.setColor(QPalette::HighlightedText, color(Token::onAccent, dark));
  p.setColor(QPalette::Link, color(Token::accent, dark));
  p.setColor(QPalette::ToolTipBase, color(Token::surface2, dark));
  p.setColor(QPalette::ToolTipText, color(Token::text, dark));
  p.setColor(QPalette::Mid, color(Token::border, dark));
  QColor disabled = color(Token::text, dark);
  disabled.setAlphaF(0.4f);
  // setColor without a group fills all groups, so these three must come after the general roles or
  // they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, disabled);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  app.setPalette(p);
  app.setFont(font(type::body));
  app.setStyleSheet(styleSheet(dark));
}

}  // namespace vantrell::gui
