/*
 * Edits the upload limit held in AppState through two rows of controls. Data runs in a circle: a
 * changed control calls _commit, which builds a whole UploadLimit and hands it to the state, and
 * preferencesChanged calls render, which copies the stored limit back into the controls. The
 * _rendering flag and the equality test in _commit keep that circle from feeding itself.
 */
#include "views/upload_limit_row.h"

#include "state/app_state.h"
#include "theme/theme.h"
#include "widgets/controls.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

UploadLimitRow::UploadLimitRow(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
  setObjectName(u"settingsUploadLimitCard"_s);
  setProperty("card", true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(space::l, space::l, space::l, space::l);
  column->setSpacing(space::m);

  auto* first = new QHBoxLayout();
  first->setSpacing(space::m);
  first->addWidget(makeIconLabel(u"speed"_s, 20, this));
  _enabled = new QCheckBox(this);
  _enabled->setObjectName(u"settingsUploadLimitCheck"_s);
  first->addWidget(_enabled, 1);
  _rate = new QDoubleSpinBox(this);
  _rate->setObjectName(u"settingsUploadLimitRate"_s);
  _rate->setDecimals(1);
  _rate->setRange(UploadLimit::kMinMegabytes, 1000);
  _rate->setSingleStep(1);
  _rate->setSuffix(u" MB/s"_s);
  // Without keyboard tracking a value is reported when the entry is finished, so typing 12 does
  // not first store a limit of 1. The time fields do the same.
  _rate->setKeyboardTracking(false);
  _rate->setMinimumWidth(140);
  first->addWidget(_rate);
  column->addLayout(first);

  auto* second = new QHBoxLayout();
  second->setSpacing(space::m);
  // Sets the hours row in from the left, beneath the check box it depends on.
  second->addSpacing(20 + space::m);
  _window = new QCheckBox(this);
  _window->setObjectName(u"settingsUploadLimitWindowCheck"_s);
  second->addWidget(_window, 1);
  _from = new QTimeEdit(this);
  _from->setObjectName(u"settingsUploadLimitFrom"_s);
  _from->setDisplayFormat(u"HH:mm"_s);
  _from->setKeyboardTracking(false);
  second->addWidget(_from);
  _toLabel = makeLabel(u"body"_s, this, u"settingsUploadLimitToLabel"_s);
  second->addWidget(_toLabel);
  _to = new QTimeEdit(this);
  _to->setObjectName(u"settingsUploadLimitTo"_s);
  _to->setDisplayFormat(u"HH:mm"_s);
  _to->setKeyboardTracking(false);
  second->addWidget(_to);
  column->addLayout(second);

  _hint = makeLabel(u"caption"_s, this, u"settingsUploadLimitHint"_s);
  _hint->setWordWrap(true);
  column->addWidget(_hint);

  // The five controls share one slot that reads them all, so it does not matter which of them
  // changed.
  connect(_enabled, &QCheckBox::toggled, this, &UploadLimitRow::_commit);
  connect(_window, &QCheckBox::toggled, this, &UploadLimitRow::_commit);
  connect(_rate, &QDoubleSpinBox::valueChanged, this, &UploadLimitRow::_commit);
  connect(_from, &QTimeEdit::timeChanged, this, &UploadLimitRow::_commit);
  connect(_to, &QTimeEdit::timeChanged, this, &UploadLimitRow::_commit);
  connect(&_state, &AppState::preferencesChanged, this, &UploadLimitRow::render);
  // The signals are already connected here, so only the flag inside render keeps this first fill
  // from being stored.
  render();
}

void UploadLimitRow::render() {
  // The setters below emit their change signals one after another. Unguarded, setting the first
  // check box would run _commit while the rate and times still hold old values, and that mixture
  // would overwrite the stored limit.
  _rendering = true;
  const UploadLimit& limit = _state.fields().uploadLimit;
  _enabled->setChecked(limit.enabled);
  _rate->setValue(limit.megabytesPerSecond);
  _window->setChecked(limit.onlyDuringWindow);
  _from->setTime(limit.windowStart);
  _to->setTime(limit.windowEnd);
  _rate->setEnabled(limit.enabled);
  _window->setEnabled(limit.enabled);
  // The hours need both switches; with the limit off they are greyed out but keep their values.
  _from->setEnabled(limit.enabled && limit.onlyDuringWindow);
  _to->setEnabled(limit.enabled && limit.onlyDuringWindow);

  // Texts are set on each render, not in the constructor, so calling render again after a language
  // change is enough to translate the card.
  _enabled->setText(tr("Limit upload speed"));
  _enabled->setAccessibleName(_enabled->text());
  _rate->setAccessibleName(tr("Upload speed limit in MB/s"));
  _window->setText(tr("Only during these hours"));
  _window->setAccessibleName(_window->text());
  _from->setAccessibleName(tr("Limit starts at"));
  _toLabel->setText(tr("to"));
  _to->setAccessibleName(tr("Limit ends at"));
  _hint->setText(tr("Shared by all running uploads; changes apply within a second."));
  _rendering = false;
}

// Takes the values as the controls show them. The times are not compared, so a start later than
// the end is passed on unchanged.
void UploadLimitRow::_commit() {
  if (_rendering) return;
  UploadLimit limit;
  limit.enabled = _enabled->isChecked();
  limit.megabytesPerSecond = _rate->value();
  limit.onlyDuringWindow = _window->isChecked();
  limit.windowStart = _from->time();
  limit.windowEnd = _to->time();
  // An unchanged limit is not stored again, which avoids a needless round of notifications.
  if (limit == _state.fields().uploadLimit) return;
  _state.setUploadLimit(limit);
}

}  // namespace vantrell::gui
