/*
 * Lays out and paints queue cards directly from model roles, with no widget per row. The rectangle
 * helpers are shared by painting, tooltips and the view's hit tests, so what is drawn and what
 * reacts to the mouse stay in the same place. sizeHint() adds up the same vertical steps that
 * paint() walks through with y, and both take the caption's line count by the same rules. Any
 * change to spacing, fonts or wrapping therefore has to be made on both sides. The moving bar
 * takes its position from a running clock, so something else must request the repaints.
 */
#include "views/queue_delegate.h"

#include "theme/theme.h"
#include "views/queue_model.h"
#include "views/status_chip.h"
#include "widgets/elide.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

constexpr int kPad = space::l;  // card padding
constexpr int kGap = space::s;  // between cards
constexpr int kHeaderHeight = space::compactHeight;
constexpr int kRemoveSize = space::compactHeight;
constexpr int kBarHeight = 6;
constexpr int kErrorLines = 3;
// Time the moving chunk takes to cross the track once.
constexpr int kPulsePeriodMs = 1400;

QFont titleFont() {
  return Theme::font(type::body, QFont::Bold);
}
QFont smallFont() {
  return Theme::font(type::small);
}

// Word-wraps `text` into at most `maxLines` lines of `width`; the last shown
// line is elided when text remains.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  const QFontMetrics metrics(font);
  QTextLayout layout(text, font);
  QTextOption option;
  // Breaks inside a word when it is wider than the line, as a long path or identifier may be.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last allowed line takes all the text from its start, not just what fits, so that eliding
    // can show that something is left. With maxLines 3, two lines come from the layout and the
    // third is elided from the whole rest.
    if (lines.size() == maxLines - 1) {
      lines.append(elide(metrics, text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  // Callers count lines for the card's height, so there is at least one.
  if (lines.isEmpty()) lines.append(QString());
  return lines;
}

}  // namespace

QueueDelegate::QueueDelegate(QObject* parent) : QStyledItemDelegate(parent) {
  _clock.start();
  // Measured once, because sizeHint() runs for many rows. The values must come from the same font
  // that paint() uses for the small lines.
  const QFontMetrics small(smallFont());
  _smallHeight = small.height();
  _smallLineSpacing = small.lineSpacing();
}

// Centres the card in the item and leaves the gap at the bottom, matching the kGap that sizeHint()
// adds. With an item 600 wide and a margin of 24, at most 552 remains; if that is within
// contentMaxWidth, the card starts 24 from the left. Sizes clamp to 0 in a very narrow view.
QRect QueueDelegate::cardRect(const QRect& itemRect) const {
  const int available = std::max(0, itemRect.width() - 2 * _margin);
  const int width = std::min(available, space::contentMaxWidth);
  const int left = itemRect.left() + (itemRect.width() - width) / 2;
  return {left, itemRect.top(), width, std::max(0, itemRect.height() - kGap)};
}

QRect QueueDelegate::removeButtonRect(const QRect& itemRect) const {
  const QRect card = cardRect(itemRect);
  // The cross sits in the padding corner so its glyph lines up with the text edge.
  return {card.right() - kPad - kRemoveSize + 6, card.top() + kPad, kRemoveSize, kRemoveSize};
}

QRect QueueDelegate::_titleRect(const QRect& itemRect, const QModelIndex& index) const {
  const QRect inner = cardRect(itemRect).adjusted(kPad, kPad, -kPad, -kPad);
  // The cross's place is kept when it is hidden, so the chip never moves with it.
  int right = removeButtonRect(itemRect).left() - space::xs;
  // Takes off the chip's width for this stage text, so a longer status leaves less room for the
  // title. The chip's right edge must be computed as in paint(), or title and chip would overlap.
  right -= StatusChip::chipSize(index.data(QueueModel::StageLabelRole).toString()).width() + space::m;
  return {inner.left(), inner.top(), std::max(0, right - inner.left()), kHeaderHeight};
}

int QueueDelegate::_viewWidth(const QStyleOptionViewItem& option) const {
  // The viewport's width is preferred because the option's rectangle need not be set when a size
  // is asked for, and a wrong width would wrap an error into the wrong number of lines.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
    return view->viewport()->width();
  return option.rect.width();
}

QStringList QueueDelegate::_captionLines(const QModelIndex& index, int width) {
  const QString caption = index.data(QueueModel::CaptionRole).toString();
  const QFont font = smallFont();
  // An error is flattened to one paragraph and wrapped to at most kErrorLines; other captions keep
  // their own line breaks and each line is elided by itself. The width is kept at 1 or more for
  // cards narrower than their padding.
  if (index.data(QueueModel::CaptionIsErrorRole).toBool())
    return wrapLines(caption.simplified(), font, std::max(width, 1), kErrorLines);
  const QFontMetrics metrics(font);
  QStringList lines = caption.split(u'\n');
  for (QString& line : lines) line = elide(metrics, line, Qt::ElideRight, std::max(width, 1));
  return lines;
}

QSize QueueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int viewWidth = _viewWidth(option);
  // Progress captions have a fixed number of lines; only an error wraps, so
  // only then is the text laid out.
  int captionLines = 1;
  if (index.data(QueueModel::CaptionIsErrorRole).toBool()) {
    // Only the width of this rectangle matters; the height of 100 is a filler.
    const int inner = cardRect(QRect(0, 0, viewWidth, 100)).width() - 2 * kPad;
    captionLines = static_cast<int>(_captionLines(index, inner).size());
  } else {
    // Matches the split in _captionLines(): a caption with one line break counts as 2 lines, an
    // empty one as 1.
    captionLines = static_cast<int>(index.data(QueueModel::CaptionRole).toString().count(u'\n')) + 1;
  }
  // Follows paint() from top to bottom. The first 10 is the 2 after the second small line plus the
  // 8 before the bar; the last kGap is the space cardRect() takes off again.
  const int height = kPad + kHeaderHeight + 2 + _smallHeight + 2 + _smallHeight + 10 + kBarHeight + 10 +
                     captionLines * _smallLineSpacing + kPad + kGap;
  return {viewWidth, height};
}

void QueueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = cardRect(option.rect);
  const bool hovered = option.state & QStyle::State_MouseOver;
  // Also needs an active window, so the thick focus border goes away when the user switches to
  // another one.
  const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active);

  // Card.
  QPainterPath outline;
  // The half-pixel inset centres a 1 px border on whole pixels, which keeps it sharp and inside
  // the card.
  outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), space::cardRadius, space::cardRadius);
  painter->fillPath(outline, Theme::color(hovered ? Token::surface2 : Token::surface));
  // Cards chosen for a bulk action (Ctrl/Shift, Ctrl+A) carry a light accent tint.
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    QColor tint = Theme::color(Token::accent);
    tint.setAlphaF(0.10f);
    painter->fillPath(outline, tint);
  }
  painter->setPen(QPen(Theme::color(focused || selected ? Token::accent : Token::border), focused ? 2 : 1));
  painter->drawPath(outline);

  const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
  int y = inner.top();
  int right = inner.right() + 1;

  // Title, status chip, remove cross.
  const auto status = static_cast<JobStatusUi>(index.data(QueueModel::StatusRole).toInt());
  if (index.data(QueueModel::RemovableRole).toBool()) {
    const QRect cross = removeButtonRect(option.rect);
    if (_hoveredRemove.isValid() && _hoveredRemove == index) {
      QColor hover = Theme::color(Token::accent);
      hover.setAlphaF(0.10f);
      QPainterPath round;
      round.addRoundedRect(QRectF(cross), space::controlRadius, space::controlRadius);
      painter->fillPath(round, hover);
      painter->setPen(Theme::color(Token::accent));
    } else {
      painter->setPen(Theme::color(Token::text2));
    }
    painter->setFont(Theme::iconFont(18));
    painter->drawText(cross, Qt::AlignCenter, Theme::icon(u"close"_s));
  }
  // The cross's place stays reserved when it is hidden: the chip does not move
  // as the job's status changes.
  right = removeButtonRect(option.rect).left() - space::xs;
  const QString stage = index.data(QueueModel::StageLabelRole).toString();
  const QSize chip = StatusChip::chipSize(stage);
  // Right-aligned to the reserved edge and centred in the header row, so a wider chip grows to the
  // left.
  StatusChip::paintChip(*painter, QPoint(right - chip.width(), y + (kHeaderHeight - chip.height()) / 2),
                        status, stage);

  const QFont title = titleFont();
  painter->setFont(title);
  painter->setPen(Theme::color(Token::text));
  const QRect titleRect = _titleRect(option.rect, index);
  painter->drawText(
      titleRect, Qt::AlignLeft | Qt::AlignVCenter,
      elide(QFontMetrics(title), index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));
  y += kHeaderHeight + 2;

  // Session id, then collector and serial.
  const QFont small = smallFont();
  const QFontMetrics smallMetrics(small);
  painter->setFont(small);
  painter->setPen(Theme::color(Token::text2));
  for (const int role : {int(QueueModel::SessionIdRole), int(QueueModel::PeopleRole)}) {
    const QRect line(inner.left(), y, inner.width(), smallMetrics.height());
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      elide(smallMetrics, index.data(role).toString(), Qt::ElideRight, line.width()));
    y += smallMetrics.height() + 2;
  }
  y += 8;

  // Progress bar.
  const QRectF track(inner.left(), y, inner.width(), kBarHeight);
  QPainterPath trackPath;
  trackPath.addRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
  // A hovered card is itself filled with surface2, so the track changes colour to stay visible.
  painter->fillPath(trackPath, Theme::color(hovered ? Token::border : Token::surface2));
  QRectF chunk;
  if (index.data(QueueModel::IndeterminateRole).toBool()) {
    const double phase = static_cast<double>(_clock.elapsed() % kPulsePeriodMs) / kPulsePeriodMs;
    const double span = track.width() * 0.3;
    // The chunk, 30 % of the track, starts fully outside on the left and leaves fully on the
    // right. On a 300 px track it is 90 px wide; 700 ms into the 1400 ms period the phase is 0.5
    // and it starts at -90 + 195 = 105 px. Intersecting with the track cuts off the parts outside.
    const double start = track.left() - span + phase * (track.width() + span);
    chunk = QRectF(start, track.top(), span, track.height()).intersected(track);
  } else {
    const double value = std::clamp(index.data(QueueModel::BarRole).toDouble(), 0.0, 1.0);
    chunk = QRectF(track.left(), track.top(), track.width() * value, track.height());
  }
  if (chunk.width() > 0) {
    painter->save();
    // Keeps a chunk at either end within the track's rounded corners.
    painter->setClipPath(trackPath);
    QPainterPath chunkPath;
    chunkPath.addRoundedRect(chunk, kBarHeight / 2.0, kBarHeight / 2.0);
    painter->fillPath(chunkPath, Theme::color(Token::accent));
    painter->restore();
  }
  y += kBarHeight + 10;

  // Caption, or the job's error in the warning colour.
  const bool isError = index.data(QueueModel::CaptionIsErrorRole).toBool();
  painter->setPen(Theme::color(isError ? Token::warning : Token::text2));
  for (const QString& text : _captionLines(index, inner.width())) {
    painter->drawText(QRect(inner.left(), y, inner.width(), smallMetrics.lineSpacing()),
                      Qt::AlignLeft | Qt::AlignVCenter, text);
    y += smallMetrics.lineSpacing();
  }
  painter->restore();
}

bool QueueDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
  if (!event || event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  // Tested before the card's text, because the cross lies inside the card.
  if (index.data(QueueModel::RemovableRole).toBool() &&
      removeButtonRect(option.rect).contains(event->pos())) {
    QToolTip::showText(event->globalPos(), _removeText, view);
    return true;
  }
  // The whole text, for a card that had to shorten some of it.
  const QRect inner = cardRect(option.rect).adjusted(kPad, kPad, -kPad, -kPad);
  const QString title = index.data(Qt::DisplayRole).toString();
  const QString caption = index.data(QueueModel::CaptionRole).toString();
  const QFontMetrics small(smallFont());
  // Each text is measured in the font and width it is painted with, so a tooltip appears only when
  // some line is wider than its place. An error wider than one line counts too, even if wrapping
  // shows it whole.
  bool shortened =
      QFontMetrics(titleFont()).horizontalAdvance(title) > _titleRect(option.rect, index).width();
  QStringList lines{title};
  for (const int role : {int(QueueModel::SessionIdRole), int(QueueModel::PeopleRole)}) {
    const QString line = index.data(role).toString();
    shortened = shortened || small.horizontalAdvance(line) > inner.width();
    lines << line;
  }
  for (const QString& line : caption.split(u'\n'))
    shortened = shortened || small.horizontalAdvance(line) > inner.width();
  lines << caption;
  if (shortened) {
    QToolTip::showText(event->globalPos(), lines.join(u'\n'), view);
  } else {
    // Removes a tooltip left over from another card.
    QToolTip::hideText();
  }
  return true;
}

}  // namespace vantrell::gui
