#pragma once

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace vantrell::gui {

// Paints one job of the queue as a card: title, status chip and remove cross;
// session id; collector and serial; a thin progress bar (animated while the
// upload is being finalized); the caption, or the job's error in orange.
// Reads everything from QueueModel's roles, so a changed job repaints only
// its own row.
class QueueDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit QueueDelegate(QObject* parent = nullptr);

  // Horizontal page margin; the card is centred and at most the content width.
  void setMargin(int margin) { _margin = margin; }
  int margin() const { return _margin; }
  void setRemoveText(const QString& text) { _removeText = text; }
  void setHoveredRemove(const QModelIndex& index) { _hoveredRemove = index; }
  QModelIndex hoveredRemove() const { return _hoveredRemove; }

  // The card within an item's rectangle (the gap to the next card excluded).
  QRect cardRect(const QRect& itemRect) const;
  // The remove cross of a card whose item has this rectangle.
  QRect removeButtonRect(const QRect& itemRect) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  // The caption as drawn: its lines elided (an error wraps to a few lines).
  static QStringList _captionLines(const QModelIndex& index, int width);
  QRect _titleRect(const QRect& itemRect, const QModelIndex& index) const;
  int _viewWidth(const QStyleOptionViewItem& option) const;

  int _margin = 24;
  int _smallHeight = 0;
  int _smallLineSpacing = 0;
  QString _removeText;
  QPersistentModelIndex _hoveredRemove;
  QElapsedTimer _clock;
};

}  // namespace vantrell::gui
