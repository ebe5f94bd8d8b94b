/*
 * Provides the base for dialogs that lie as an overlay inside their parent's window, or act as
 * ordinary top-level dialogs when there is no parent. _host tells the two apart: it is set only
 * with a parent, and the backdrop, the resizing and the event filters depend on it. Subclasses
 * fill the card through body() and the button helpers. Showing the overlay installs an
 * application-wide filter, fits it to the host and moves focus inside; hiding removes that filter
 * again.
 */
#include "widgets/dialog.h"

#include "theme/theme.h"
#include "widgets/controls.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

Dialog::Dialog(QWidget* parent) : QDialog(parent) {
  if (parent) {
    // Inside the window, over all of it: the backdrop dims the pages, the title
    // bar and the bottom bar alike.
    _host = parent->window();
    // Qt::Widget takes away the window flag that QDialog sets, so the dialog becomes a child drawn
    // within the host.
    setParent(_host, Qt::Widget);
    setProperty("overlay", true);
    setAttribute(Qt::WA_NoSystemBackground);
    // Reports the host's resizes to eventFilter, so the overlay can follow them.
    _host->installEventFilter(this);
  }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(_host ? space::xl : 0, _host ? space::xl : 0, _host ? space::xl : 0,
                            _host ? space::xl : 0);
  _card = new QFrame(this);
  _card->setProperty("dialogCard", true);
  outer->addWidget(_card, 0, Qt::AlignCenter);

  auto* column = new QVBoxLayout(_card);
  column->setContentsMargins(space::xl, space::xl, space::xl, space::l);
  column->setSpacing(space::l);
  _title = makeLabel(u"section"_s, _card);
  _title->setWordWrap(true);
  _title->setVisible(false);
  column->addWidget(_title);
  _body = new QVBoxLayout;
  _body->setContentsMargins(0, 0, 0, 0);
  _body->setSpacing(space::m);
  column->addLayout(_body, 1);
  _actions = new QHBoxLayout;
  _actions->setSpacing(space::s);
  // This stretch holds index 0 and pushes the buttons to the right; addCancelButton relies on it
  // being there.
  _actions->addStretch(1);
  column->addLayout(_actions);
  setCardWidth(420);
}

void Dialog::setTitle(const QString& title) {
  setWindowTitle(title);
  setAccessibleName(title);
  _title->setText(title);
  _title->setVisible(!title.isEmpty());
}

// Remembers the wish separately from the result, so the card can grow again with the window. A
// wish of 560 with room for 500 gives 500; with room for 200 it gives 280, the lower bound, even
// though that exceeds the room.
void Dialog::setCardWidth(int width) {
  _card->setProperty("preferredWidth", width);
  const int room = _host ? _host->width() - 2 * space::xl : width;
  _card->setFixedWidth(std::max(std::min(width, room), 280));
}

QPushButton* Dialog::addCancelButton(const QString& objectName) {
  auto* button = makeButton(objectName, u"text"_s, _card);
  // Cancel sits left of the primary action, whichever is added first.
  _actions->insertWidget(1, button);
  connect(button, &QPushButton::clicked, this, &QDialog::reject);
  return button;
}

QPushButton* Dialog::addPrimaryButton(const QString& objectName, bool destructive) {
  auto* button = makeButton(objectName, u"primary"_s, _card);
  addPrimaryButton(button, destructive);
  return button;
}

// Adopts an existing button as well as a new one. It has to leave its old layout first, and show()
// is needed because setParent hides a widget.
void Dialog::addPrimaryButton(QPushButton* button, bool destructive) {
  if (QWidget* owner = button->parentWidget(); owner && owner->layout())
    owner->layout()->removeWidget(button);
  button->setParent(_card);
  button->setProperty("kind", u"primary"_s);
  if (destructive) button->setProperty("tone", u"danger"_s);
  _actions->addWidget(button);
  button->show();
}

// Runs on each show and each host resize. raise() puts the overlay above siblings that were added
// or raised since.
void Dialog::_cover() {
  if (!_host) return;
  setGeometry(_host->rect());
  setCardWidth(_card->property("preferredWidth").toInt());
  raise();
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _host && event->type() == QEvent::Resize) _cover();
  // The window's shortcuts (Ctrl+N and the like) wait until the dialog is answered.
  if (event->type() == QEvent::Shortcut && _host && isVisible()) {
    auto* owner = qobject_cast<QWidget*>(watched->parent());
    if (!owner || (owner != this && !isAncestorOf(owner))) return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool Dialog::event(QEvent* event) {
  switch (event->type()) {
    // Nothing behind the backdrop reacts while the dialog is open.
    case QEvent::Wheel:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      // The base class handles the event first. Accepting it afterwards stops Qt from passing it
      // on to the parent widget, which here is the window behind.
      QDialog::event(event);
      event->accept();
      return true;
    default:
      return QDialog::event(event);
  }
}

void Dialog::mousePressEvent(QMouseEvent* event) {
  // A click on the backdrop neither closes the dialog nor reaches the page.
  event->accept();
}

void Dialog::paintEvent(QPaintEvent* event) {
  if (!_host) {
    QDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // Paints only the dimming; the card is a child widget and draws itself on top.
  painter.fillRect(rect(), Theme::backdrop());
}

void Dialog::hideEvent(QHideEvent* event) {
  // Left installed, the filter would go on being called for every event in the application while
  // the dialog is hidden.
  if (_host) qApp->removeEventFilter(this);
  QDialog::hideEvent(event);
}

void Dialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (_host) qApp->installEventFilter(this);
  // The constructor sets no geometry, so the overlay gets its size here.
  _cover();
  QWidget* focus = QApplication::focusWidget();
  // Focus already inside the dialog is kept; focus left on the page behind is pulled in.
  if (!focus || !isAncestorOf(focus)) focusNextPrevChild(true);
}

bool Dialog::focusNextPrevChild(bool next) {
  if (!_host) return QDialog::focusNextPrevChild(next);
  // Tab and Backtab go round the dialog's own controls only.
  QWidget* start = QApplication::focusWidget();
  // With focus outside, the search begins at the dialog itself and so finds its first or last
  // control.
  if (!start || !isAncestorOf(start)) start = this;
  QWidget* candidate = start;
  do {
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    // The focus chain runs through the whole window, so widgets outside the dialog are skipped, as
    // are those that are hidden, disabled, closed to Tab or forward their focus elsewhere.
    if (candidate != this && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
        (candidate->focusPolicy() & Qt::TabFocus) && !candidate->focusProxy()) {
      candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  } while (candidate != start);
  return false;
}

}  // namespace vantrell::gui
