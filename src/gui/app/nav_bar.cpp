#include "app/nav_bar.h"

#include "theme/theme.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

NavButton::NavButton(const QString& icon, QWidget* parent) : QAbstractButton(parent), _icon(icon) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize NavButton::sizeHint() const {
  return {96, space::bottomBar};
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
  if (_hover || hasFocus()) {
    QColor bg = Theme::color(Token::accent);
    bg.setAlphaF(hasFocus() ? 0.16f : 0.08f);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(rect().adjusted(6, 6, -6, -6), 8, 8);
  }
  if (isChecked()) {
    // A pill behind the icon marks the selected destination.
    QColor pill = Theme::color(Token::accent);
    pill.setAlphaF(0.16f);
    p.setPen(Qt::NoPen);
    p.setBrush(pill);
    p.drawRoundedRect(QRect(width() / 2 - 28, 8, 56, 28), 14, 14);
  }
  p.setPen(tint);
  p.setFont(Theme::iconFont(24));
  p.drawText(QRect(0, 8, width(), 28), Qt::AlignCenter, Theme::icon(_icon));
  QFont label = Theme::font(type::small, isChecked() ? QFont::DemiBold : QFont::Normal);
  p.setFont(label);
  const QString shown = QFontMetrics(label).elidedText(text(), Qt::ElideRight, width() - 8);
  p.drawText(QRect(4, 38, width() - 8, 20), Qt::AlignHCenter | Qt::AlignTop, shown);
}

NavBar::NavBar(QWidget* parent) : QWidget(parent) {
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
    connect(_buttons[i], &QAbstractButton::clicked, this, [this, i] { Q_EMIT selected(i); });
  }
}

void NavBar::setLabels(const QStringList& labels) {
  for (int i = 0; i < 4 && i < labels.size(); ++i) {
    if (_buttons[i]->text() != labels[i]) {
      _buttons[i]->setText(labels[i]);
      _buttons[i]->setAccessibleName(labels[i]);
      _buttons[i]->update();
    }
  }
}

void NavBar::setSelected(int index) {
  for (int i = 0; i < 4; ++i) _buttons[i]->setChecked(i == index);
}

void NavBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Theme::color(Token::surface));
  p.fillRect(QRect(0, 0, width(), 1), Theme::color(Token::border));
}

}  // namespace vantrell::gui
