/*
 * Shows one message at a time over the parent widget and hides it by a single-shot timer.
 * showMessage styles, fills, places and raises the label, then starts the timer; the event filter
 * on the parent places it again when the parent resizes, but only while it is visible.
 */
#include "widgets/snack_bar.h"

#include "theme/theme.h"

#include <QEvent>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

SnackBar::SnackBar(QWidget* parent) : QLabel(parent) {
  setObjectName(u"snackBar"_s);
  setAccessibleName(tr("Message"));
  setWordWrap(true);
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  _hide.setSingleShot(true);
  connect(&_hide, &QTimer::timeout, this, &QWidget::hide);
  // The parent is dereferenced here, so it must not be null.
  parent->installEventFilter(this);
}

void SnackBar::showMessage(const QString& text) {
  // Inverted colours stand out on either theme.
  setStyleSheet(
      u"QLabel#snackBar { background: %1; color: %2; border-radius: 8px; padding: 10px 16px; }"_s.arg(
          Theme::color(Token::text).name(), Theme::color(Token::window).name()));
  setText(text);
  setAccessibleDescription(text);
  _place();
  show();
  raise();
  // Starting a running timer restarts it, so each message gets its full four seconds.
  _hide.start(4000);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) _place();
  return QLabel::eventFilter(watched, event);
}

void SnackBar::_place() {
  QWidget* host = parentWidget();
  const int maxWidth = std::min(560, host->width() - 48);
  setMaximumWidth(maxWidth);
  setMinimumWidth(0);
  adjustSize();
  // A host 220 wide gives a maximum of 172, which wins over the 200 floor.
  const int w = std::min(maxWidth, std::max(sizeHint().width(), 200));
  resize(w, heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height());
  move((host->width() - width()) / 2, host->height() - height() - 88);
}

void SnackBar::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) setAccessibleName(tr("Message"));
}

}  // namespace vantrell::gui
