#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QApplication;
class QWidget;

namespace vantrell::gui {

// The colour tokens of the design; every page takes its colours from here.
enum class Token {
  window,
  surface,
  surface2,
  border,
  text,
  text2,
  accent,
  accentHover,
  onAccent,
  success,
  warning,
  error,
};

// Type sizes in device-independent pixels.
namespace type {
inline constexpr int body = 14;
inline constexpr int small = 12;
inline constexpr int section = 16;
inline constexpr int pageTitle = 20;
inline constexpr int brand = 18;
}  // namespace type

// Spacing scale and shapes.
namespace space {
inline constexpr int xs = 4;
inline constexpr int s = 8;
inline constexpr int m = 12;
inline constexpr int l = 16;
inline constexpr int xl = 24;
inline constexpr int xxl = 32;
inline constexpr int controlHeight = 36;
inline constexpr int compactHeight = 28;
inline constexpr int titleBar = 52;
inline constexpr int bottomBar = 64;
inline constexpr int contentMaxWidth = 960;
inline constexpr int cardRadius = 10;
inline constexpr int controlRadius = 8;
inline constexpr int chipRadius = 6;
}  // namespace space

// The two themes of one design (teal accent, flat outlined cards).
//
// Pages style widgets by dynamic properties that the style sheet knows:
//   QPushButton  "kind": "primary" (filled accent, one per view), "secondary"
//                (outlined), "text" (tertiary), "icon" (icon glyph only),
//                "danger" (outlined, error colour)
//   QLabel       "textStyle": "pageTitle", "section", "body", "caption"
//                (small, text-2), "secondary" (body, text-2), "error",
//                "warning", "success", "mono", "link"
//   QFrame       "card": true (surface, 1 px border, radius 10),
//                "dropZone": true (surface-2, dashed border),
//                "divider": true (1 px line)
//   QLineEdit    "variant": "outlined" (default is filled)
//   QListView    "checkList": true (rows with tick boxes, like a menu's rows)
//   QWidget      "surface": "window" | "surface" (background of a region)
// After changing a property at run time call Theme::repolish(widget).
class Theme {
 public:
  static bool isDark();
  static QColor color(Token token);
  static QColor color(Token token, bool dark);
  // The status colour at 14 % opacity, for chips and alerts.
  static QColor tint(Token token);
  static QColor tint(Token token, bool dark);
  // The text colour of a chip or alert of `token`: the status colour, darkened
  // (light theme) or lightened (dark theme) until it reads at 4.5:1 on its tint
  // over `ground` (surface or window).
  static QColor onTint(Token token, Token ground = Token::surface);
  static QColor onTint(Token token, Token ground, bool dark);
  // `top` (which may be translucent) painted over the opaque `bottom`.
  static QColor over(const QColor& top, const QColor& bottom);
  // The WCAG 2.1 contrast ratio of two opaque colours (1 to 21).
  static double contrast(const QColor& a, const QColor& b);
  // What dims the window behind a dialog.
  static QColor backdrop();
  // The margin around a page's content: narrower on narrow windows.
  static int pageMargin(int windowWidth);
  // What a disabled control is drawn at.
  static constexpr double disabledOpacity = 0.4;

  // Installs palette, style sheet and fonts for the whole application.
  static void apply(QApplication& app, bool dark);
  // Loads the fonts the design uses (once).
  static void loadFonts();
  static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
  static QFont monoFont(int pixelSize);
  // Material icon glyphs; empty font family when the icon font is missing.
  static QFont iconFont(int pixelSize);
  static bool hasIconFont();
  // The glyph of a Material icon by name ("work", "settings", ...).
  static QString icon(const QString& name);
  // The glyph as an icon image in a colour, for widgets that take a QIcon.
  static QIcon glyphIcon(const QString& name, const QColor& color, int pixelSize = 20);

  static void repolish(QWidget* widget);
  static QString styleSheet(bool dark);
};

}  // namespace vantrell::gui
