/*
 * Builds a card with a camera glyph beside a title and a selectable monospace subtitle, and
 * rewrites both texts later. The builder creates the labels empty and fills them through the same
 * function that serves later changes, so first texts and updates take one path. That function
 * finds the labels by object name, so the names must stay equal in both places.
 */
#include "views/device_card.h"

#include "theme/theme.h"
#include "widgets/controls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

QFrame* makeDeviceCard(const QString& title, const QString& subtitle, QWidget* parent) {
  auto* card = makeCard(parent);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(space::l, space::m, space::l, space::m);
  row->setSpacing(space::m);
  auto* icon = makeIconLabel(u"videocam"_s, 24, card);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(space::xs);
  auto* titleLabel = makeLabel(u"body"_s, card, u"deviceCardTitle"_s);
  titleLabel->setFont(Theme::font(type::body, QFont::DemiBold));
  titleLabel->setWordWrap(true);
  // Shown literally: Qt's automatic detection would render a title that holds tags as rich text.
  titleLabel->setTextFormat(Qt::PlainText);
  column->addWidget(titleLabel);
  auto* subtitleLabel = makeLabel(u"mono"_s, card, u"deviceCardSubtitle"_s);
  subtitleLabel->setFont(Theme::monoFont(type::small));
  subtitleLabel->setWordWrap(true);
  subtitleLabel->setTextFormat(Qt::PlainText);
  subtitleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(subtitleLabel);
  row->addLayout(column, 1);
  setDeviceCardTexts(card, title, subtitle);
  return card;
}

void setDeviceCardTexts(QFrame* card, const QString& title, const QString& subtitle) {
  auto* titleLabel = card->findChild<QLabel*>(u"deviceCardTitle"_s);
  auto* subtitleLabel = card->findChild<QLabel*>(u"deviceCardSubtitle"_s);
  // A frame lacking either label keeps its texts and accessible name.
  if (!titleLabel || !subtitleLabel) return;
  titleLabel->setText(title);
  subtitleLabel->setText(subtitle);
  card->setAccessibleName(title + u", "_s + subtitle);
}

}  // namespace vantrell::gui
