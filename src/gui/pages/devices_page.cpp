#include "pages/devices_page.h"

#include "app/app_scope.h"
#include "widgets/controls.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

DevicesPage::DevicesPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"devicesPage"_s);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* line = makeLabel(u"secondary"_s, this, u"devicesUnavailable"_s);
  layout->addWidget(line);
  layout->addStretch();
  auto render = [this, line] {
    line->setText(_scope.tr2(u"设备管理页面尚未提供。"_s, u"The Devices page is not available yet."_s));
  };
  connect(&_scope, &AppScope::render, this, render);
  render();
}

}  // namespace vantrell::gui
