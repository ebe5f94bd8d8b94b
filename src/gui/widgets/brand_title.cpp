/*
 * Paints a bold title and, right behind it, the application version in smaller type. sizeHint asks
 * for room for both, and paintEvent shortens only the title when the width falls short. Both
 * derive their fonts from _pixelSize in the same way, so a change to one must be made in the
 * other.
 */
#include "widgets/brand_title.h"

#include "theme/theme.h"
#include "vantrell/build_config.h"
#include "widgets/elide.h"

#include <QFontMetrics>
#include <QPainter>

namespace vantrell::gui {

namespace {
constexpr int kGap = 6;
}

BrandTitle::BrandTitle(QWidget* parent, int pixelSize) : QWidget(parent), _pixelSize(pixelSize) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(QString());
}

void BrandTitle::setTitle(const QString& title) {
  if (title == _title) return;
  _title = title;
  setAccessibleName(title + u' ' + QString::fromLatin1(build::kAppVersion));
  updateGeometry();
  update();
}

QSize BrandTitle::sizeHint() const {
  const QFontMetrics big(Theme::font(_pixelSize, QFont::Bold));
  // Integer arithmetic: a title of 18 pixels gives a version of 13.
  const QFontMetrics small(Theme::font(_pixelSize * 3 / 4));
  return {big.horizontalAdvance(_title) + kGap +
              small.horizontalAdvance(QString::fromLatin1(build::kAppVersion)) + 2,
          big.height() + 4};
}

// Much smaller than the hint, so a layout may squeeze the widget and leave the shortening to
// paintEvent.
QSize BrandTitle::minimumSizeHint() const {
  const QFontMetrics big(Theme::font(_pixelSize, QFont::Bold));
  return {big.horizontalAdvance(QStringLiteral("Vantrell…")), big.height() + 4};
}

void BrandTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont bigFont = Theme::font(_pixelSize, QFont::Bold);
  const QFont smallFont = Theme::font(_pixelSize * 3 / 4);
  const QFontMetrics big(bigFont);
  const QFontMetrics small(smallFont);
  const QString version = QString::fromLatin1(build::kAppVersion);
  const int versionWidth = small.horizontalAdvance(version);
  // The version gets its room first: width 100, version 40 and gap 6 leave 54 for the title.
  // Clamped at zero for very narrow widgets.
  const int available = std::max(0, width() - versionWidth - kGap);
  const QString shown = noteElided(this, _title, elide(big, _title, Qt::ElideRight, available));
  // Centres the bold line and uses its baseline for both texts: height 28, line height 24 and
  // ascent 19 give 2 + 19 = 21.
  const int baseline = (height() - big.height()) / 2 + big.ascent();
  p.setFont(bigFont);
  p.setPen(Theme::color(Token::text));
  p.drawText(0, baseline, shown);
  p.setFont(smallFont);
  p.setPen(Theme::color(Token::text2));
  // Measured from the shortened text, so the version follows the visible title and does not stick
  // to the right edge.
  p.drawText(big.horizontalAdvance(shown) + kGap, baseline, version);
}

}  // namespace vantrell::gui
