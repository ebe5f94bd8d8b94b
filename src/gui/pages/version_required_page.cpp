#include "pages/version_required_page.h"

#include "app/app_scope.h"

using namespace Qt::StringLiterals;

namespace vantrell::gui {

VersionRequiredPage::VersionRequiredPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"versionRequiredPage"_s);
}

}  // namespace vantrell::gui
