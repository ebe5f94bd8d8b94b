#include "pages/settings_page.h"

#include "app/app_scope.h"

using namespace Qt::StringLiterals;

namespace vantrell::gui {

SettingsPage::SettingsPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"settingsPage"_s);
}

}  // namespace vantrell::gui
