#include "views/device_card.h"

#include "theme/theme.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

QString deviceCardTitle(const Json& device, bool zh) {
  const std::optional<QString> name = jsonString(device, "name");
  QString title = name && !name->trimmed().isEmpty() ? *name : u"—"_s;
  const auto marker = device.find("is_default");
  if (marker != device.end() && marker->is_boolean() && marker->get<bool>())
    title += u" · "_s + (zh ? u"默认"_s : u"Default"_s);
  return title;
}

QString deviceCardSubtitle(const Json& device, bool zh) {
  QStringList parts;
  const std::optional<QString> serial = jsonString(device, "serial_number");
  parts << (serial && !serial->isEmpty() ? *serial : u"—"_s);
  const auto kit = device.find("kit");
  if (kit != device.end() && !kit->is_null()) {
    const QString text =
        kit->is_string() ? kitText(qstr(kit->get<std::string>()), zh) : jsonDisplayText(*kit);
    if (!text.isEmpty()) parts << text;
  }
  const QString vendor = jsonString(device, "vendor").value_or(QString()).trimmed();
  if (!vendor.isEmpty()) parts << vendor;
  return parts.join(u" · "_s);
}

QFrame* makeDeviceCard(const Json& device, bool zh, QWidget* parent) {
  auto* card = makeCard(parent);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(space::l, space::m, space::l, space::m);
  row->setSpacing(space::m);
  auto* icon = makeIconLabel(u"videocam"_s, 24, card);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(space::xs);
  auto* title = makeLabel(u"body"_s, card, u"deviceCardTitle"_s);
  title->setFont(Theme::font(type::body, QFont::DemiBold));
  title->setText(deviceCardTitle(device, zh));
  title->setWordWrap(true);
  title->setTextFormat(Qt::PlainText);
  column->addWidget(title);
  auto* subtitle = makeLabel(u"mono"_s, card, u"deviceCardSubtitle"_s);
  subtitle->setFont(Theme::monoFont(type::small));
  subtitle->setText(deviceCardSubtitle(device, zh));
  subtitle->setWordWrap(true);
  subtitle->setTextFormat(Qt::PlainText);
  subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(subtitle);
  row->addLayout(column, 1);
  card->setAccessibleName(title->text() + u", "_s + subtitle->text());
  return card;
}

}  // namespace vantrell::gui
