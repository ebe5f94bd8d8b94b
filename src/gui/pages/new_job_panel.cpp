#include "pages/new_job_panel.h"

#include "app/app_scope.h"
#include "widgets/controls.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

NewJobPanel::NewJobPanel(AppScope& scope, std::optional<QString> initialFolder, QWidget* parent)
    : QWidget(parent), _scope(scope), _initialFolder(std::move(initialFolder)) {
  setObjectName(u"newJobPanel"_s);
  auto* layout = new QVBoxLayout(this);
  auto* line = makeLabel(u"secondary"_s, this, u"newJobUnavailable"_s);
  layout->addWidget(line);
  layout->addStretch();
  auto render = [this, line] {
    line->setText(_scope.tr2(u"新建作业页面尚未提供。"_s, u"The New job page is not available yet."_s));
  };
  connect(&_scope, &AppScope::render, this, render);
  render();
}

void NewJobPanel::setActive(bool active) {
  _active = active;
}

}  // namespace vantrell::gui
