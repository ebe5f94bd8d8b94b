/*
 * Paints the bottom row of four destinations and keeps their selection. A click does not change a
 * button's checked state; the bar's click handler does so through setSelected and then emits
 * selected. Calling setSelected directly emits nothing, so an owner can set the tab without
 * hearing its own change back. Until that first call or a click, no button is selected. An
 * accessibility factory presents the bar as a tab list and its buttons as tabs.
 */
#include "app/nav_bar.h"

#include "theme/theme.h"
#include "widgets/elide.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPen>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// A destination reads as a page tab: selected or not (never a check box), and
// its default action opens its page the way a click does.
class NavButtonAccessible : public QAccessibleWidget {
 public:
  explicit NavButtonAccessible(NavButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

  QString text(QAccessible::Text t) const override {
    // Falls back to the visible label while no accessible name has been set.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    // The button's checked flag is the one record of the selection, so it is reported as selected
    // while the check flags are cleared.
    s.selected = button()->isChecked();
    s.checkable = false;
    s.checked = false;
    return s;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // Press goes first in the list so that it is taken as the default action; a disabled button
    // does not offer it.
    if (widget()->isEnabled()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // click() emits clicked like a mouse click does, so the bar's handler moves the selection
      // and tells its listeners.
      if (widget()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  NavButton* button() const { return static_cast<NavButton*>(widget()); }
};

// The bar reads as the list that holds the tabs.
class NavBarAccessible : public QAccessibleWidget {
 public:
  explicit NavBarAccessible(QWidget* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
};

// Matches the exact class by its meta object, so a subclass of either widget would not get these
// interfaces. A null result leaves the object to Qt's other factories.
QAccessibleInterface* navAccessible(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (object->metaObject() == &NavButton::staticMetaObject)
    return new NavButtonAccessible(static_cast<NavButton*>(object));
  if (object->metaObject() == &NavBar::staticMetaObject)
    return new NavBarAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

void installNavAccessible() {
  // The static initialiser runs once, so further bars do not register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(navAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace

NavButton::NavButton(const QString& icon, QWidget* parent) : QAbstractButton(parent), _icon(icon) {
  // Without this, setChecked would have no effect and the bar could not mark a selection.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize NavButton::sizeHint() const {
  return {96, space::bottomBar};
}

// The base class would toggle here, and a click on the selected tab would then uncheck it. With
// the empty override that tab stays selected, and the bar still emits selected for it.
void NavButton::nextCheckState() {
  // The bar decides the selection (exactly one), not the click itself.
}

void NavButton::enterEvent(QEnterEvent* event) {
  _hover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void NavButton::leaveEvent(QEvent* event) {
  _hover = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void NavButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor tint = isChecked() ? Theme::color(Token::accent) : Theme::color(Token::text2);
  // One highlight at a time: the selected pill already marks its tab.
  if (_hover && !isChecked()) {
    QColor bg = Theme::color(Token::accent);
    bg.setAlphaF(0.08f);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(rect().adjusted(6, 6, -6, -6), 8, 8);
  }
  if (hasFocus()) {
    p.setPen(QPen(Theme::color(Token::accent), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 8, 8);
  }
  if (isChecked()) {
    // A pill behind the icon marks the selected destination.
    QColor pill = Theme::color(Token::accent);
    pill.setAlphaF(0.16f);
    p.setPen(Qt::NoPen);
    p.setBrush(pill);
    // The pill is 56 wide and centred: in a button 200 wide it runs from x 72 to 128. It shares
    // the 28 pixel band at y 8 with the icon, which is drawn afterwards so that it lies on top.
    p.drawRoundedRect(QRect(width() / 2 - 28, 8, 56, 28), 14, 14);
  }
  p.setPen(tint);
  p.setFont(Theme::iconFont(24));
  p.drawText(QRect(0, 8, width(), 28), Qt::AlignCenter, Theme::icon(_icon));
  QFont label = Theme::font(type::small, isChecked() ? QFont::DemiBold : QFont::Normal);
  p.setFont(label);
  // Measured with the same font that draws it, since the selected label is heavier and may need
  // shortening sooner. The limit of width() - 8 matches the rectangle below.
  const QString shown =
      noteElided(this, text(), elide(QFontMetrics(label), text(), Qt::ElideRight, width() - 8));
  p.drawText(QRect(4, 38, width() - 8, 20), Qt::AlignHCenter | Qt::AlignTop, shown);
}

NavBar::NavBar(QWidget* parent) : QWidget(parent) {
  // Done before the buttons exist, so that no query for their interface can come ahead of the
  // factory.
  installNavAccessible();
  setFixedHeight(space::bottomBar);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(space::s, 0, space::s, 0);
  row->setSpacing(0);
  const char* icons[4] = {"work", "add_circle", "devices", "settings"};
  const char* names[4] = {"navJobs", "navNewJob", "navDevices", "navSettings"};
  for (int i = 0; i < 4; ++i) {
    _buttons[i] = new NavButton(QString::fromLatin1(icons[i]), this);
    _buttons[i]->setObjectName(QString::fromLatin1(names[i]));
    row->addWidget(_buttons[i]);
    connect(_buttons[i], &QAbstractButton::clicked, this, [this, i] {
      // The selection moves before the signal goes out, so a listener already finds the new button
      // checked.
      setSelected(i);
      Q_EMIT selected(i);
    });
  }
}

void NavBar::setLabels(const QStringList& labels) {
  // A shorter list leaves the remaining labels as they are, and entries past the fourth are
  // ignored.
  for (int i = 0; i < 4 && i < labels.size(); ++i) {
    if (_buttons[i]->text() != labels[i]) {
      _buttons[i]->setText(labels[i]);
      _buttons[i]->setAccessibleName(labels[i]);
      _buttons[i]->update();
    }
  }
}

// Going from 0 to 2 unchecks button 0, checks button 2 and skips the other two, so just two
// changes are announced. An index outside 0 to 3 leaves no button selected.
void NavBar::setSelected(int index) {
  for (int i = 0; i < 4; ++i) {
    if (_buttons[i]->isChecked() == (i == index)) continue;
    _buttons[i]->setChecked(i == index);
    if (QAccessible::isActive()) {
      QAccessible::State changed;
      // This state names the flags that changed, not their new values, so it is true for the
      // deselected button as well.
      changed.selected = true;
      QAccessibleStateChangeEvent event(_buttons[i], changed);
      QAccessible::updateAccessibility(&event);
    }
  }
}

void NavBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Theme::color(Token::surface));
  p.fillRect(QRect(0, 0, width(), 1), Theme::color(Token::border));
}

}  // namespace vantrell::gui
