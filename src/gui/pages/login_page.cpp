#include "pages/login_page.h"

#include "app/app_scope.h"

using namespace Qt::StringLiterals;

namespace vantrell::gui {

LoginPage::LoginPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"loginPage"_s);
}

}  // namespace vantrell::gui
