#include "pages/queue_page.h"

#include "app/app_scope.h"

using namespace Qt::StringLiterals;

namespace vantrell::gui {

QueuePage::QueuePage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"queuePage"_s);
}

}  // namespace vantrell::gui
