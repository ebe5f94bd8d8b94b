/*
 * Shows an OrganizationSearch as a labelled drop-down with an error text and a refresh button.
 * User input goes to the search, and the widgets change when the search signals back:
 * _rebuildList() refills the entries and the shown choice, _render() sets texts, visibility and
 * what is enabled. The picker keeps no copy of the list or the choice, only whether the form lets
 * it be used. The drop-down paints itself so that long names end in an ellipsis.
 */
#include "views/registration_organization_picker.h"

#include "theme/theme.h"
#include "widgets/controls.h"
#include "widgets/elide.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// A drop-down whose shown text is cut with an ellipsis instead of clipped, and
// which draws its own arrow (the style sheet hides the native one).
class ElidingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // Draws in layers: the frame without an arrow, the label cut to fit, then the chevron on top.
  // The same option is passed along, so changes made to it for one step hold for the next.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // One chevron: this one, not the style sheet's as well.
    option.subControls &= ~QStyle::SC_ComboBoxArrow;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // With no current entry the placeholder takes the place of the text, in the placeholder
    // colour. It is set before the elision below, so it is cut in the same way.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
      option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
      option.currentText = placeholderText();
    }
    const int arrow = 28;
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Whatever field the style reports, the text must end before the arrow: at a width of 200 its
    // right edge is at most 172.
    field.setRight(std::min(field.right(), width() - arrow));
    option.currentText =
        noteElided(this, option.currentText,
                   elide(option.fontMetrics, option.currentText, Qt::ElideRight, field.width() - 4));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);

    QColor tint = Theme::color(Token::text2);
    // The pen is set by hand here, so the disabled look has to be applied by hand too.
    if (!isEnabled()) tint.setAlphaF(0.4f);
    painter.setPen(tint);
    painter.setFont(Theme::iconFont(20));
    painter.drawText(QRect(width() - arrow - 4, 0, arrow, height()), Qt::AlignCenter,
                     Theme::icon(u"expand_more"_s));
  }
};

}  // namespace

// The search is created before the delegated constructor runs and is bound by reference;
// setParent() then gives it to the picker, which deletes it as a child. start() comes last so that
// the signals are already connected when loading begins.
RegistrationOrganizationPicker::RegistrationOrganizationPicker(std::shared_ptr<const ApiEnvironment> env,
                                                               const QString& server, QWidget* parent)
    : RegistrationOrganizationPicker(*new OrganizationSearch(std::move(env), server), parent) {
  _search.setParent(this);
  _search.start();
}

RegistrationOrganizationPicker::RegistrationOrganizationPicker(OrganizationSearch& search, QWidget* parent)
    : QWidget(parent), _search(search) {
  setObjectName(u"registrationOrganizationPicker"_s);
  _build();
  // A new status can change the entries as well as the texts, so both are brought up to date.
  connect(&_search, &OrganizationSearch::statusChanged, this, [this] {
    _rebuildList();
    _render();
  });
  connect(&_search, &OrganizationSearch::organizationsChanged, this,
          &RegistrationOrganizationPicker::_rebuildList);
  // The list is rebuilt first, so a receiver of organizationChanged finds the new choice already
  // shown. The name is left out on this path: the choice is passed by id alone.
  connect(&_search, &OrganizationSearch::selectionChanged, this, [this](std::optional<qint64> id) {
    _rebuildList();
    Q_EMIT organizationChanged(id, std::nullopt);
  });
  // A search handed in from outside may already hold a list or a failure, so its present state is
  // drawn without waiting for a signal.
  _rebuildList();
  _render();
}

RegistrationOrganizationPicker::~RegistrationOrganizationPicker() = default;

void RegistrationOrganizationPicker::_build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::xs);
  _label = makeLabel(u"caption"_s, this, u"registrationOrganizationLabel"_s);
  column->addWidget(_label);
  _combo = new ElidingComboBox(this);
  _combo->setObjectName(u"registrationOrganizationCombo"_s);
  // The width hint follows the minimum of 8 characters and not the longest name, so a long
  // organization name cannot widen the form.
  _combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  _combo->setMinimumContentsLength(8);
  _combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _combo->view()->setTextElideMode(Qt::ElideRight);
  _label->setBuddy(_combo);
  column->addWidget(_combo);
  _failure = makeLabel(u"error"_s, this, u"registrationOrganizationError"_s);
  _failure->setWordWrap(true);
  column->addWidget(_failure);
  _refreshButton = makeButton(u"registrationOrganizationRefresh"_s, u"text"_s, this);
  _refreshButton->setProperty("compact", true);
  column->addWidget(_refreshButton, 0, Qt::AlignLeft);

  // activated comes only from a choice by the user; entries set by code do not reach _choose().
  connect(_combo, &QComboBox::activated, this, &RegistrationOrganizationPicker::_choose);
  connect(_refreshButton, &QPushButton::clicked, this, &RegistrationOrganizationPicker::_refresh);
}

void RegistrationOrganizationPicker::setServer(const QString& server) {
  _search.setServer(server);
}

void RegistrationOrganizationPicker::setActive(bool active) {
  if (active == _active) return;
  _active = active;
  _render();
}

QWidget* RegistrationOrganizationPicker::firstFocus() const {
  return _combo;
}

QWidget* RegistrationOrganizationPicker::lastFocus() const {
  return _refreshButton;
}

// The index is valid for the search because _rebuildList() adds the entries in the order of its
// list, with nothing put before them.
void RegistrationOrganizationPicker::_choose(int index) {
  _search.choose(index);
}

void RegistrationOrganizationPicker::_refresh() {
  if (!_active) return;
  _search.refresh();
}

// The entries and the shown choice follow the list and the selection; the
// keyboard focus stays where it was.
void RegistrationOrganizationPicker::_rebuildList() {
  // clear(), addItem() and setCurrentIndex() would each report index changes while the list is
  // half built; the block ends with this function.
  const QSignalBlocker block(_combo);
  const QList<Organization>& entries = _search.organizations();
  const std::optional<qint64> selected = _search.selectedId();
  _combo->clear();
  // Stays -1 when nothing is selected or the selected id is not in the list; the drop-down then
  // shows its placeholder.
  int current = -1;
  for (int i = 0; i < entries.size(); ++i) {
    const Organization& entry = entries.at(i);
    _combo->addItem(entry.name, entry.id);
    // The popup elides long names, so the tooltip carries the full one.
    _combo->setItemData(i, entry.name, Qt::ToolTipRole);
    if (selected && entry.id == *selected) current = i;
  }
  _combo->setCurrentIndex(current);
  _combo->setToolTip(current >= 0 ? entries.at(current).name : QString());
}

void RegistrationOrganizationPicker::_render() {
  const bool loading = _search.isLoading();
  const bool failed = _search.hasFailed();
  const QString label = tr("Organization");
  _label->setText(label);
  _combo->setAccessibleName(label);
  _combo->setPlaceholderText(loading ? tr("Loading organizations…") : tr("Select your organization"));
  // After a failure the drop-down is off, but the refresh button below stays usable while the
  // picker is active: it is the way to try again.
  _combo->setEnabled(_active && !loading && !failed);
  _combo->update();
  _failure->setText(
      tr("Unable to load organizations. Retry; older servers must be upgraded before registration."));
  _failure->setVisible(failed);
  setButtonText(_refreshButton, tr("Refresh organizations"));
  _refreshButton->setEnabled(_active && !loading);
}

// Only _render() is needed: the entries are names from the search and are not translated.
void RegistrationOrganizationPicker::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) _render();
}

}  // namespace vantrell::gui
