/*
 * Runs the form for a new upload job in three steps: source folder, device check and label. The
 * step, the values and the lookups live in NewJobFlow; the panel passes edits, picks and drops to
 * it and redraws the part that each of its signals concerns. A single folder goes to the flow,
 * while several folders, or one that holds session folders, open a BatchReviewPanel over the
 * steps. The preview panel below shares the folder and serial, and while it is busy the form is
 * locked through _busy. A finished job, from either route, ends in the created signal.
 */
#include "pages/new_job_panel.h"

#include "app/app_scope.h"
#include "flows/batch_job_flow.h"
#include "model/l10n.h"
#include "pages/batch_review_panel.h"
#include "pages/register_device_sheet.h"
#include "state/phone.h"
#include "theme/theme.h"
#include "util/local_url_path.h"
#include "util/native_path.h"
#include "views/client_decryption_panel.h"
#include "views/device_common.h"
#include "views/new_job_step_indicator.h"
#include "widgets/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Long folders list this many names, then how many more there are.
constexpr int kMaxListedFiles = 500;

QLabel* fieldLabel(QWidget* parent, const QString& objectName) {
  auto* label = makeLabel(u"secondary"_s, parent, objectName);
  return label;
}

// For a field made of several widgets. A layout cannot be a label's buddy, so the caller sets one
// itself, as the folder row does.
QVBoxLayout* fieldColumn(QLabel* label, QLayout* field) {
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::xs);
  column->addWidget(label);
  column->addLayout(field);
  return column;
}

// For a single widget, which also becomes the label's buddy.
QVBoxLayout* fieldColumn(QLabel* label, QWidget* field) {
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::xs);
  column->addWidget(label);
  column->addWidget(field);
  label->setBuddy(field);
  return column;
}

}  // namespace

// The flow is reset before any signal is connected and before the initial folder is set near the
// end; a later reset would wipe that folder.
NewJobPanel::NewJobPanel(AppScope& scope, std::optional<QString> initialFolder, QWidget* parent)
    : QWidget(parent), _scope(scope), _flow(&scope.newJobFlow()) {
  // The flow outlives panels: each panel starts it afresh.
  _flow->reset();
  setObjectName(u"newJobPanel"_s);
  // The whole panel is the drop target, not just the marked zone. The folder and serial edits
  // refuse drops, so that a folder let go over them arrives here instead of being pasted as text.
  setAcceptDrops(true);

  // Content capped at the design's width, centred on wide windows.
  auto* centre = new QHBoxLayout(this);
  centre->setContentsMargins(0, 0, 0, 0);
  // The content has all the stretch and the two sides have none, so the sides stay at zero width
  // until the content reaches its maximum; the width left over then falls to them and centres it.
  centre->addStretch(0);
  _content = new QWidget(this);
  _content->setObjectName(u"newJobContent"_s);
  _content->setMaximumWidth(space::contentMaxWidth);
  centre->addWidget(_content, 1);
  centre->addStretch(0);

  auto* column = new QVBoxLayout(_content);
  column->setContentsMargins(0, 0, 0, space::l);
  column->setSpacing(space::m);
  _steps = new NewJobStepIndicator(_content);
  auto* stepsRow = new QHBoxLayout;
  stepsRow->setContentsMargins(0, 0, 0, 0);
  stepsRow->addWidget(_steps);
  column->addLayout(stepsRow);

  _scroll = new QScrollArea(_content);
  _scroll->setObjectName(u"newJobScroll"_s);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* scrolled = new QWidget(_scroll);
  auto* body = new QVBoxLayout(scrolled);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(space::l);
  _scroll->setWidget(scrolled);
  // Just the step bodies scroll. The step indicator above, and the error line and buttons below,
  // are outside the scroll area and stay in view.
  column->addWidget(_scroll, 1);

  // ---- Source ------------------------------------------------------------
  _sourceBody = new QWidget(scrolled);
  _sourceBody->setObjectName(u"newJobSourceStep"_s);
  auto* source = new QVBoxLayout(_sourceBody);
  source->setContentsMargins(0, 0, 0, 0);
  source->setSpacing(space::m);
  _dropZone = new NewJobDropZone(_sourceBody);
  _dropZone->setMinimumHeight(132);
  auto* zone = new QVBoxLayout(_dropZone);
  zone->setContentsMargins(space::l, space::l, space::l, space::l);
  zone->setSpacing(space::xs);
  zone->addStretch();
  _dropIcon = new QLabel(_dropZone);
  _dropIcon->setAlignment(Qt::AlignCenter);
  zone->addWidget(_dropIcon);
  _dropTitle = makeLabel(u"section"_s, _dropZone, u"newJobDropTitle"_s);
  _dropTitle->setAlignment(Qt::AlignCenter);
  _dropTitle->setWordWrap(true);
  zone->addWidget(_dropTitle);
  _dropHint = makeLabel(u"secondary"_s, _dropZone, u"newJobDropHint"_s);
  _dropHint->setAlignment(Qt::AlignCenter);
  _dropHint->setWordWrap(true);
  zone->addWidget(_dropHint);
  zone->addStretch();
  source->addWidget(_dropZone);

  _folder = new QLineEdit(_sourceBody);
  _folder->setObjectName(u"newJobFolderField"_s);
  _folder->setAcceptDrops(false);  // drops go to the panel
  _folder->setClearButtonEnabled(true);
  _chooseFolder = makeButton(u"newJobChooseFolderButton"_s, u"secondary"_s, _sourceBody);
  _chooseSeveral = makeButton(u"newJobChooseSeveralButton"_s, u"secondary"_s, _sourceBody);
  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(space::s);
  folderRow->addWidget(_folder, 1);
  folderRow->addWidget(_chooseFolder);
  folderRow->addWidget(_chooseSeveral);
  _folderLabel = fieldLabel(_sourceBody, u"newJobFolderLabel"_s);
  _folderLabel->setBuddy(_folder);
  source->addLayout(fieldColumn(_folderLabel, folderRow));

  _serial = new QLineEdit(_sourceBody);
  _serial->setObjectName(u"newJobSerialField"_s);
  _serial->setAcceptDrops(false);
  _serial->setFont(Theme::monoFont(type::body));
  _serialLabel = fieldLabel(_sourceBody, u"newJobSerialLabel"_s);
  source->addLayout(fieldColumn(_serialLabel, _serial));
  body->addWidget(_sourceBody);

  // ---- Device ------------------------------------------------------------
  _deviceBody = new QWidget(scrolled);
  _deviceBody->setObjectName(u"newJobDeviceStep"_s);
  auto* device = new QVBoxLayout(_deviceBody);
  device->setContentsMargins(0, 0, 0, 0);
  device->setSpacing(space::m);
  _resolvingRow = new QWidget(_deviceBody);
  _resolvingRow->setObjectName(u"newJobResolving"_s);
  auto* resolving = new QVBoxLayout(_resolvingRow);
  resolving->setContentsMargins(0, 0, 0, 0);
  resolving->setSpacing(space::s);
  _resolvingBar = new QProgressBar(_resolvingRow);
  // An empty range turns the bar into a moving busy indicator, as the lookup has no measurable
  // progress.
  _resolvingBar->setRange(0, 0);
  _resolvingBar->setTextVisible(false);
  resolving->addWidget(_resolvingBar);
  _resolvingText = makeLabel(u"secondary"_s, _resolvingRow, u"newJobResolvingText"_s);
  resolving->addWidget(_resolvingText);
  device->addWidget(_resolvingRow);

  _alert = new QFrame(_deviceBody);
  _alert->setObjectName(u"newJobDeviceAlert"_s);
  _alert->setProperty("alert", u"info"_s);
  auto* alertRow = new QHBoxLayout(_alert);
  alertRow->setContentsMargins(space::m, space::m, space::m, space::m);
  alertRow->setSpacing(space::s);
  _alertIcon = new QLabel(_alert);
  _alertIcon->setFixedSize(20, 20);
  alertRow->addWidget(_alertIcon, 0, Qt::AlignTop);
  _alertText = makeLabel(u"success"_s, _alert, u"newJobDeviceAlertText"_s);
  _alertText->setWordWrap(true);
  _alertText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  alertRow->addWidget(_alertText, 1);
  device->addWidget(_alert);

  _registerButton = makeButton(u"newJobRegisterButton"_s, u"secondary"_s, _deviceBody);
  auto* registerRow = new QHBoxLayout;
  registerRow->addWidget(_registerButton);
  registerRow->addStretch();
  device->addLayout(registerRow);

  _notice = makeLabel(u"warning"_s, _deviceBody, u"newJobDeviceNotice"_s);
  _notice->setWordWrap(true);
  device->addWidget(_notice);

  _rowsCard = makeCard(_deviceBody, u"newJobDeviceRows"_s);
  auto* rows = new QGridLayout(_rowsCard);
  rows->setContentsMargins(space::l, space::m, space::l, space::m);
  rows->setHorizontalSpacing(space::l);
  rows->setVerticalSpacing(space::s);
  // Creates one caption and value pair and stores both in the members passed by reference. Plain
  // text format matters because the values come from devices and accounts: anything that looks
  // like markup is shown as written.
  auto addRow = [&](int row, QLabel*& label, QLabel*& value, const QString& name, bool mono) {
    label = makeLabel(u"secondary"_s, _rowsCard);
    value = makeLabel(mono ? u"mono"_s : u"body"_s, _rowsCard, name);
    value->setWordWrap(true);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(label, row, 0, Qt::AlignTop);
    rows->addWidget(value, row, 1);
  };
  addRow(0, _serialRowLabel, _serialValue, u"newJobDeviceSerial"_s, true);
  addRow(1, _modelRowLabel, _modelValue, u"newJobDeviceModel"_s, false);
  addRow(2, _collectorRowLabel, _collectorValue, u"newJobDeviceCollector"_s, false);
  rows->setColumnStretch(1, 1);
  device->addWidget(_rowsCard);

  // The files fold into one line, so the preview card and Next stay in view;
  // the disclosure button unfolds them.
  auto* filesRow = new QHBoxLayout;
  filesRow->setContentsMargins(0, 0, 0, 0);
  filesRow->setSpacing(space::s);
  _filesTitle = makeLabel(u"section"_s, _deviceBody, u"newJobFilesTitle"_s);
  filesRow->addWidget(_filesTitle);
  _filesToggle = makeButton(u"newJobFilesToggle"_s, u"text"_s, _deviceBody);
  _filesToggle->setCheckable(true);
  _filesToggle->setLayoutDirection(Qt::RightToLeft);  // the chevron after the words
  filesRow->addWidget(_filesToggle);
  filesRow->addStretch(1);
  device->addLayout(filesRow);
  // The toggle has no state elsewhere; _renderDevice reads whether it is checked to show or hide
  // the list and to turn the chevron.
  connect(_filesToggle, &QPushButton::toggled, this, [this] { _renderDevice(); });
  _filesList = makeLabel(u"secondary"_s, _deviceBody, u"newJobFilesList"_s);
  _filesList->setWordWrap(true);
  _filesList->setTextFormat(Qt::PlainText);
  _filesList->setTextInteractionFlags(Qt::TextSelectableByMouse);
  device->addWidget(_filesList);
  _missing = makeLabel(u"warning"_s, _deviceBody, u"newJobMissing"_s);
  _missing->setWordWrap(true);
  _missing->setTextFormat(Qt::PlainText);
  device->addWidget(_missing);
  body->addWidget(_deviceBody);

  // ---- Label -------------------------------------------------------------
  _labelBody = new QWidget(scrolled);
  _labelBody->setObjectName(u"newJobLabelStep"_s);
  auto* label = new QVBoxLayout(_labelBody);
  label->setContentsMargins(0, 0, 0, 0);
  label->setSpacing(space::m);
  _labelsBar = new QProgressBar(_labelBody);
  _labelsBar->setObjectName(u"newJobLabelsProgress"_s);
  _labelsBar->setRange(0, 0);
  _labelsBar->setTextVisible(false);
  label->addWidget(_labelsBar);
  _noLabels = makeLabel(u"secondary"_s, _labelBody, u"newJobNoLabels"_s);
  _noLabels->setWordWrap(true);
  label->addWidget(_noLabels);

  _pickers = new QWidget(_labelBody);
  _pickers->setObjectName(u"newJobLabelPickers"_s);
  auto* pickers = new QVBoxLayout(_pickers);
  pickers->setContentsMargins(0, 0, 0, 0);
  pickers->setSpacing(space::m);
  _info = new QFrame(_pickers);
  _info->setObjectName(u"newJobLabelInfo"_s);
  _info->setProperty("alert", u"info"_s);
  auto* infoRow = new QHBoxLayout(_info);
  infoRow->setContentsMargins(space::m, space::m, space::m, space::m);
  infoRow->setSpacing(space::s);
  auto* infoIcon = new QLabel(_info);
  infoIcon->setObjectName(u"newJobLabelInfoIcon"_s);
  infoIcon->setFixedSize(20, 20);
  infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
  _infoText = makeLabel(u"body"_s, _info, u"newJobLabelInfoText"_s);
  _infoText->setWordWrap(true);
  infoRow->addWidget(_infoText, 1);
  pickers->addWidget(_info);
  // The width follows a minimum of 16 characters instead of the longest entry, so a long label
  // name cannot push the pickers wider than the panel.
  auto makePicker = [&](QComboBox*& picker, QLabel*& pickerLabel, const QString& name) {
    picker = new QComboBox(_pickers);
    picker->setObjectName(name);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(16);
    pickerLabel = fieldLabel(_pickers, name + u"Label"_s);
    pickers->addLayout(fieldColumn(pickerLabel, picker));
  };
  makePicker(_level1Picker, _level1Label, u"newJobLevel1Picker"_s);
  makePicker(_level2Picker, _level2Label, u"newJobLevel2Picker"_s);
  makePicker(_level3Picker, _level3Label, u"newJobLevel3Picker"_s);
  _sessionField = new QLineEdit(_pickers);
  _sessionField->setObjectName(u"newJobSessionField"_s);
  _sessionLabel = fieldLabel(_pickers, u"newJobSessionLabel"_s);
  pickers->addLayout(fieldColumn(_sessionLabel, _sessionField));
  _validateBox = new QCheckBox(_pickers);
  _validateBox->setObjectName(u"newJobValidateCheck"_s);
  pickers->addWidget(_validateBox);
  _validateHelp = makeLabel(u"caption"_s, _pickers, u"newJobValidateHelp"_s);
  _validateHelp->setWordWrap(true);
  _validateHelp->setContentsMargins(26, 0, 0, 0);  // under the check box's text
  pickers->addWidget(_validateHelp);
  label->addWidget(_pickers);
  body->addWidget(_labelBody);

  // The data preview and export panel of the same folder goes here.
  _previewSlot = new QWidget(scrolled);
  _previewSlot->setObjectName(u"newJobPreviewSlot"_s);
  auto* slotLayout = new QVBoxLayout(_previewSlot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  slotLayout->setSpacing(0);
  // Lives in a slot shared by the first two steps, so going from source to device keeps the same
  // preview with its state.
  _decryptionPanel = new ClientDecryptionPanel(_scope, _previewSlot);
  slotLayout->addWidget(_decryptionPanel);
  // The slot reads the current values when the signal arrives, so the signal carries none. The
  // preview panel is the context object, so the connection ends with it.
  connect(this, &NewJobPanel::previewInputsChanged, _decryptionPanel,
          [this] { _decryptionPanel->setInputs(folderText(), serialText(), previewEnabled()); });
  // The lock runs the other way: work in the preview panel disables the form, so the folder and
  // serial do not change beneath it.
  connect(_decryptionPanel, &ClientDecryptionPanel::busyChanged, this, &NewJobPanel::setPreviewBusy);
  body->addWidget(_previewSlot);
  body->addStretch();

  _errorLine = makeLabel(u"error"_s, _content, u"newJobError"_s);
  _errorLine->setWordWrap(true);
  _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_errorLine);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(space::s);
  _backButton = makeButton(u"newJobBackButton"_s, u"secondary"_s, _content);
  actions->addWidget(_backButton);
  actions->addStretch();
  _primary = makeButton(u"newJobPrimaryButton"_s, u"primary"_s, _content);
  _primary->setMinimumWidth(128);
  actions->addWidget(_primary);
  column->addLayout(actions);
  // The step row and the buttons end where the fields end, beside the scroll
  // bar when one shows.
  connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this, stepsRow, actions, body](int minimum, int maximum) {
            // A range with room to move means that the bar is showing. The bar narrows the
            // viewport by its width and the body adds a small margin, so the rows outside the
            // scroll area are inset by the sum: with a bar of 14 and a margin of 4, that is 18.
            const bool bar = maximum > minimum;
            const int inset = bar ? _scroll->verticalScrollBar()->sizeHint().width() + space::xs : 0;
            body->setContentsMargins(0, 0, bar ? space::xs : 0, 0);
            stepsRow->setContentsMargins(0, 0, inset, 0);
            actions->setContentsMargins(0, 0, inset, 0);
          });

  // The chain runs across the steps. Widgets of the hidden steps are passed over by Tab, so one
  // order serves all three.
  setTabOrder(_dropZone, _folder);
  setTabOrder(_folder, _chooseFolder);
  setTabOrder(_chooseFolder, _chooseSeveral);
  setTabOrder(_chooseSeveral, _serial);
  setTabOrder(_serial, _registerButton);
  setTabOrder(_registerButton, _level1Picker);
  setTabOrder(_level1Picker, _level2Picker);
  setTabOrder(_level2Picker, _level3Picker);
  setTabOrder(_level3Picker, _sessionField);
  setTabOrder(_sessionField, _validateBox);
  setTabOrder(_validateBox, _backButton);
  setTabOrder(_backButton, _primary);

  connect(_dropZone, &NewJobDropZone::clicked, this, &NewJobPanel::_pickFolder);
  connect(_chooseFolder, &QPushButton::clicked, this, &NewJobPanel::_pickFolder);
  connect(_chooseSeveral, &QPushButton::clicked, this, &NewJobPanel::_pickFolders);
  // textEdited fires for typing but not for setText, so values written by the flow do not come
  // back as edits. The path goes through _folderPath, so an unedited alias is not replaced by its
  // display form.
  connect(_folder, &QLineEdit::textEdited, this, [this] { _flow->setFolder(_folderPath()); });
  connect(_serial, &QLineEdit::textEdited, this, [this](const QString& text) { _flow->setSerial(text); });
  connect(_sessionField, &QLineEdit::textEdited, this,
          [this](const QString& text) { _flow->setSessionId(text); });
  // Enter in these three edits acts like the primary button; _primaryAction checks whether that is
  // allowed.
  connect(_folder, &QLineEdit::returnPressed, this, &NewJobPanel::_primaryAction);
  connect(_serial, &QLineEdit::returnPressed, this, &NewJobPanel::_primaryAction);
  connect(_sessionField, &QLineEdit::returnPressed, this, &NewJobPanel::_primaryAction);
  connect(_primary, &QPushButton::clicked, this, &NewJobPanel::_primaryAction);
  connect(_backButton, &QPushButton::clicked, this, [this] {
    if (!_busy) _flow->back();
  });
  connect(_registerButton, &QPushButton::clicked, this, [this] {
    // The offer is read when the button is clicked, since the lookup may have changed it since the
    // last drawing, and nothing opens while a lookup still runs.
    if (const auto offer = _flow->registrationOffer(); offer && !_flow->resolving()) _offerRegister(*offer);
  });
  // activated reports choices by the user and not changes made by code, so filling the pickers
  // does not come back as a choice.
  connect(_level1Picker, &QComboBox::activated, this, &NewJobPanel::_chooseLevel1);
  connect(_level2Picker, &QComboBox::activated, this, &NewJobPanel::_chooseLevel2);
  connect(_level3Picker, &QComboBox::activated, this, &NewJobPanel::_chooseLevel3);
  // Unlike activated and textEdited, toggled also fires when code sets the box, so _renderLabels
  // compares before it does so.
  connect(_validateBox, &QCheckBox::toggled, _flow, &NewJobFlow::setValidateAfterUpload);

  // What the flow changes, drawn where it shows.
  connect(_flow, &NewJobFlow::stepChanged, this, &NewJobPanel::_renderFooter);
  connect(_flow, &NewJobFlow::folderChanged, this, [this] {
    // Rewrites the field only if it stands for another folder. With a trailing space typed,
    // _folderPath gives the trimmed path, which equals what the flow was given, and the text and
    // cursor stay as they are.
    if (_folderPath() != _flow->folder()) _showFolder(_flow->folder());
    _renderFooter();
  });
  // The serial can also be set by the flow. The footer is not redrawn here, so the preview panel
  // has to be told separately.
  connect(_flow, &NewJobFlow::serialChanged, this, [this] {
    if (_serial->text() != _flow->serial()) _serial->setText(_flow->serial());
    _announcePreviewInputs();
  });
  connect(_flow, &NewJobFlow::sessionIdChanged, this, [this] {
    if (_sessionField->text() != _flow->sessionId()) _sessionField->setText(_flow->sessionId());
  });
  connect(_flow, &NewJobFlow::resolvingChanged, this, [this] {
    _renderDevice();
    _renderFooter();
  });
  connect(_flow, &NewJobFlow::previewChanged, this, [this] {
    _renderDevice();
    _renderFooter();
  });
  // The pickers are refilled before the labels are drawn, so the entries and the enabled states
  // describe the same choice. The footer follows because the labels affect whether the job can be
  // added.
  connect(_flow, &NewJobFlow::labelsChanged, this, [this] {
    _fillPickers();
    _renderLabels();
    _renderFooter();
  });
  connect(_flow, &NewJobFlow::addingChanged, this, &NewJobPanel::_renderFooter);
  connect(_flow, &NewJobFlow::errorChanged, this, &NewJobPanel::_renderFooter);
  // Here the flow itself asks for the registration sheet; the button above opens the same one at
  // the user's request.
  connect(_flow, &NewJobFlow::registrationSuggested, this, &NewJobPanel::_offerRegister);
  // Whether the job was added or handed over makes no difference to the owner of this panel: both
  // end in created.
  connect(_flow, &NewJobFlow::jobAdded, this, &NewJobPanel::created);
  connect(_flow, &NewJobFlow::jobHandedOver, this, &NewJobPanel::created);
  // Language and role.
  connect(&_scope, &AppScope::render, this, &NewJobPanel::_render);

  // Set after the connections above, so that folderChanged writes the path into the field.
  if (initialFolder) _flow->setFolder(*initialFolder);
  _render();

  if (initialFolder) {
    // After the first frame: look the dropped folder's device up at once.
    QTimer::singleShot(0, this, [this] {
      // By the time this runs the user may already have moved on, and a second next would skip a
      // step. The timer is bound to the panel and does not fire once it is gone.
      if (_flow->step() == NewJobFlow::Step::source) _flow->next();
    });
  }
}

// The child widgets are deleted by the QWidget destructor after this body, so the preview panel is
// still alive here and can be told to stop.
NewJobPanel::~NewJobPanel() {
  // The preview panel lets go of its checks and session before this panel goes.
  _decryptionPanel->dispose();
}

// An inactive panel takes no drops. If it turns inactive in the middle of a drag, the highlight is
// cleared at once, as no leave event may follow.
void NewJobPanel::setActive(bool active) {
  if (_active == active) return;
  _active = active;
  if (!active && _dragging) _dragging = false;
  _renderSource();
  _renderFooter();
}

QString NewJobPanel::folderText() const {
  return _flow->folder();
}

// Gives the path the field stands for. While the text is exactly what _showFolder wrote, the kept
// core path is returned; after any edit the text no longer matches and counts as typed, without
// spaces at either end.
QString NewJobPanel::_folderPath() const {
  const QString text = _folder->text();
  if (!_folderCore.isEmpty() && text == _folderShown) return _folderCore;
  return text.trimmed();
}

void NewJobPanel::_showFolder(const QString& corePath) {
  // The field shows the path people know; an alias stays behind it until the text is edited.
  const QString shown = QDir::toNativeSeparators(printablePath(corePath));
  // The core path is kept just when it differs from the shown one; an empty value means that the
  // text can be used as it is.
  _folderCore = shown == corePath ? QString() : corePath;
  _folderShown = shown;
  // Comes after both members are set, so a handler that calls _folderPath during the change finds
  // a matching pair.
  _folder->setText(shown);
}

QString NewJobPanel::serialText() const {
  return _flow->serial();
}

// A drag in progress is dropped from view when the work starts, since _takesDrops refuses it from
// then on. The source step and the footer are redrawn because both depend on _busy.
void NewJobPanel::setPreviewBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  if (busy) _dragging = false;
  _renderSource();
  _renderFooter();
}

// ---- source step -----------------------------------------------------------

bool NewJobPanel::_takesDrops() const {
  // One test for entering, moving and dropping, so the three cannot disagree: source step, active
  // panel, no preview work.
  return _flow->step() == NewJobFlow::Step::source && _active && !_busy;
}

void NewJobPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (!_takesDrops() || !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  // Accepting here is what makes Qt send the move and drop events that follow.
  event->acceptProposedAction();
  _dragging = true;
  _renderSource();
}

void NewJobPanel::dragMoveEvent(QDragMoveEvent* event) {
  // Tested again on each move, because the panel can become busy or inactive while the drag hovers
  // over it.
  if (_takesDrops() && event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void NewJobPanel::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  _dragging = false;
  _renderSource();
}

void NewJobPanel::dropEvent(QDropEvent* event) {
  // A drop ends the drag without a leave event, so the highlight has to be cleared here, whether
  // or not the drop is taken.
  _dragging = false;
  _renderSource();
  if (!_takesDrops()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  acceptDroppedPaths(droppedCorePaths(event->mimeData()));
}

void NewJobPanel::acceptDroppedPaths(const QStringList& paths) {
  // Paths that count as a batch go to the review table and leave the flow as it was; otherwise the
  // flow gets the list and decides what to do with it.
  if (BatchJobFlow::isBatch(paths)) {
    openBatch(paths);
    return;
  }
  _flow->dropPaths(paths);
}

// Null while no review table is open.
BatchReviewPanel* NewJobPanel::batchPanel() const {
  return _batch.data();
}

void NewJobPanel::openBatch(const QStringList& corePaths) {
  // A table that is still open is replaced, not added to: it is deleted once control returns to
  // the event loop, and _batch points to the new one from here on.
  if (_batch) _batch->deleteLater();
  // Over the steps, which stay as they were for when the table closes.
  _batch = new BatchReviewPanel(_scope, corePaths, this);
  // The table is not in a layout, as it covers the whole panel, so its size is set by hand here
  // and again in resizeEvent. The filled background keeps the steps from showing through.
  _batch->setGeometry(rect());
  _batch->setAutoFillBackground(true);
  _batch->show();
  _batch->raise();
  _batch->table()->setFocus();
  connect(_batch, &BatchReviewPanel::closed, this, [this] {
    // The signal comes from the table itself, so it must not be deleted while its own code is
    // still running; deleteLater waits until that has returned. Clearing the pointer stops
    // resizeEvent from using it meanwhile.
    if (_batch) _batch->deleteLater();
    _batch = nullptr;
  });
  // Rows that could not be added stay with their reasons; once none is
  // left the jobs are shown.
  connect(_batch, &BatchReviewPanel::added, this, [this] {
    // With five rows of which two fail, the two remain and the table stays open; created is sent
    // after a run that leaves no rows.
    if (_batch && _batch->flow().rows().isEmpty()) Q_EMIT created();
  });
}

void NewJobPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (_batch) _batch->setGeometry(rect());
}

void NewJobPanel::_pickFolder() {
  // The dialog is a function held by the scope and may be unset, in which case the button does
  // nothing.
  if (_busy || !_scope.pickFolder) return;
  const QString current = _folderPath();
  // Starts in the current folder if it exists and in the home folder otherwise, such as when the
  // path is half typed.
  const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::homePath();
  const QString chosen = _scope.pickFolder(this, tr("Choose folder"), start);
  // An empty result means that nothing was chosen, so the present folder is kept.
  if (chosen.isEmpty()) return;
  _takePicked({chosen});
}

void NewJobPanel::_pickFolders() {
  if (_busy || !_scope.pickFolders) return;
  // Sessions sit side by side: start beside the current one, or inside a card's folder.
  const QString current = _folderPath();
  QString start = QDir::homePath();
  if (!current.isEmpty() && QFileInfo(current).isDir()) {
    start = current;
    if (!BatchJobFlow::holdsSessionFolders(current)) {
      // The parent is found in the native byte form of the path, after making it absolute, and
      // then turned back into a core path.
      const QByteArray native = absoluteNativePath(nativeFromCorePath(current));
      const qsizetype slash = native.lastIndexOf('/');
      // For "/data/card/s1" the last slash is at 10 and the dialog starts in "/data/card". For
      // "/s1" it is at 0, and the minimum of 1 keeps the root slash instead of giving an empty
      // path. If the parent has no core form, the current folder is used.
      if (slash >= 0) start = corePathFromNative(native.left(std::max<qsizetype>(slash, 1))).value_or(start);
    }
  }
  const QStringList chosen = _scope.pickFolders(this, tr("Choose several sessions"), start);
  if (chosen.isEmpty()) return;
  _takePicked(chosen);
}

void NewJobPanel::_takePicked(const QStringList& corePaths) {
  // Several go to the review table even when some have gone since: their rows say why.
  if (corePaths.size() > 1 || BatchJobFlow::holdsSessionFolders(corePaths.first())) {
    // Also reached with one path, when that folder holds session folders. The list must not be
    // empty, because first() is called on it; both callers return before this on an empty choice.
    openBatch(corePaths);
    return;
  }
  _flow->setFolder(corePaths.first());
}

// ---- actions -----------------------------------------------------------------

void NewJobPanel::_primaryAction() {
  // Enter in a field arrives here even when the button is disabled, so its state is checked again
  // and Enter cannot pass a step that a click could not.
  if (_busy || !_primary->isEnabled()) return;
  _flow->next();
}

void NewJobPanel::_offerRegister(const NewJobFlow::RegistrationOffer& offer) {
  const QString serial = offer.serial;
  const std::optional<QString> kit = offer.suggestedKit;
  DeviceCatalogue models;
  // Returns a task that finishes when the sheet closes, so this method returns while the sheet is
  // still open. The panel stays usable by the event loop and the answer arrives in the callback
  // below.
  auto sheet = showRegisterDeviceSheet(_scope, this, serial, std::move(models), kit);
  // A panel that goes away while the sheet is open drops the answer.
  QCoro::connect(std::move(sheet), this, [this, offer](bool registered) {
    // The callback holds a copy of the offer, because the reference passed in may be gone by then.
    // The flow is told just when the device was registered; a cancelled sheet changes nothing.
    if (registered) _flow->deviceRegistered(offer);
  });
}

// ---- label step --------------------------------------------------------------

void NewJobPanel::_chooseLevel1(int index) {
  // Changes made while _fillPickers runs are not choices, and an index of -1 means that no entry
  // is selected. The entry's data is the label id, which is what the flow works with.
  if (_fillingPickers || index < 0) return;
  _flow->chooseLevel1(_level1Picker->itemData(index).toLongLong());
}

void NewJobPanel::_chooseLevel2(int index) {
  if (_fillingPickers || index < 0) return;
  _flow->chooseLevel2(_level2Picker->itemData(index).toLongLong());
}

void NewJobPanel::_chooseLevel3(int index) {
  if (_fillingPickers || index < 0) return;
  // The first entry keeps the level 2 label.
  _flow->chooseLevel3(index == 0 ? std::nullopt
                                 : std::optional<qint64>(_level3Picker->itemData(index).toLongLong()));
}

void NewJobPanel::_fillPickers() {
  // Clearing and adding entries changes the current index, so the handlers are told to stand still
  // until the flag is lowered at the end.
  _fillingPickers = true;
  _pickersStale = false;
  auto fill = [](QComboBox* picker, const QList<SelectableLabel>& entries, std::optional<qint64> current) {
    picker->clear();
    for (const SelectableLabel& entry : entries) picker->addItem(entry.name, entry.id);
    // An id that is no longer among the entries gives -1 from findData, the same as no choice, and
    // the picker then shows its placeholder.
    picker->setCurrentIndex(current ? picker->findData(*current) : -1);
  };
  fill(_level1Picker, _flow->level1Choices(), _flow->level1());
  fill(_level2Picker, _flow->level2Choices(), _flow->level2());
  _level3Picker->clear();
  // Level 3 entries depend on a level 2 label; without one the picker stays empty.
  if (const std::optional<qint64> level2 = _flow->level2()) {
    _level3Picker->addItem(tr("Use level 2 label"), *level2);
    for (const SelectableLabel& entry : _flow->level3Choices()) _level3Picker->addItem(entry.name, entry.id);
    const std::optional<qint64> labelId = _flow->labelId();
    int current = -1;
    // Separates three cases. With level 2 at 12, a label id of 31 selects the entry for 31; an id
    // of 12 that the user chose to keep selects entry 0; an id of 12 not confirmed leaves -1, so
    // the placeholder still says that the level is optional.
    if (labelId && labelId != level2)
      current = _level3Picker->findData(*labelId);
    else if (_flow->level2Kept())
      current = 0;
    _level3Picker->setCurrentIndex(current);
  } else {
    _level3Picker->setCurrentIndex(-1);
  }
  _fillingPickers = false;
}

// ---- rendering ---------------------------------------------------------------

void NewJobPanel::_render() {
  // Stale pickers are filled first, because one of their entries is a translated text. On other
  // renders they are left alone, which keeps an open list undisturbed.
  if (_pickersStale) _fillPickers();
  _renderSource();
  _renderDevice();
  _renderLabels();
  _renderFooter();
}

void NewJobPanel::_renderSource() {
  // The icon colour and the highlight both follow _dragging, so the methods that change it call
  // this one.
  _dropIcon->setPixmap(
      glyphIcon(u"cloud_upload"_s, _dragging ? Token::accent : Token::text2, 36).pixmap(36, 36));
  _dropTitle->setText(tr("Drop the session folder here"));
  _dropHint->setText(tr("Or click to choose, or paste a path"));
  _dropZone->setAccessibleName(_dropTitle->text() + u" "_s + _dropHint->text());
  _dropZone->setHighlighted(_dragging);
  _dropZone->setEnabled(!_busy);
  _folderLabel->setText(tr("Session folder"));
  _folder->setAccessibleName(_folderLabel->text());
  _folder->setEnabled(!_busy);
  setButtonText(_chooseFolder, tr("Choose folder"));
  _chooseFolder->setIcon(glyphIcon(u"folder_open"_s, Token::accent));
  _chooseFolder->setEnabled(!_busy);
  setButtonText(_chooseSeveral, tr("Choose several sessions…"));
  _chooseSeveral->setToolTip(tr("Choose several session folders at once and review them in one table"));
  _chooseSeveral->setIcon(glyphIcon(u"library_add"_s, Token::accent));
  _chooseSeveral->setEnabled(!_busy);
  _serialLabel->setText(tr("Serial (can type)"));
  _serial->setAccessibleName(_serialLabel->text());
  _serial->setEnabled(!_busy);
}

// Redraws more than the buttons: it also switches the step bodies, the preview slot and the error
// line. That is why most flow signals end here.
void NewJobPanel::_renderFooter() {
  const int step = this->step();
  _steps->setLabels({tr("Source"), tr("Device"), tr("Label")});
  _steps->setStep(step);
  _sourceBody->setVisible(step == 0);
  _deviceBody->setVisible(step == 1);
  _labelBody->setVisible(step == 2);

  // The slot is hidden on the label step but not destroyed, so its state is there again after
  // Back.
  _previewSlot->setVisible(step < 2);
  _previewSlot->setEnabled(previewEnabled());

  const std::optional<QString> error = _flow->error();
  _errorLine->setVisible(error.has_value());
  _errorLine->setText(error.value_or(QString()));

  _backButton->setVisible(step > 0);
  setButtonText(_backButton, tr("Back"));
  // Back waits for a running lookup, so that its result does not arrive at a step the user has
  // left.
  _backButton->setEnabled(!_flow->resolving() && !_busy);
  setButtonText(_primary, step < 2 ? tr("Next") : tr("Add to queue"));
  _primary->setEnabled(_flow->canGoNext() && !_busy);
  // Comes last, because the step and the lookup state decide whether the preview is enabled; the
  // values compared are then the current ones.
  _announcePreviewInputs();
}

void NewJobPanel::_announcePreviewInputs() {
  const QString folder = folderText();
  const QString serial = serialText();
  const bool previewOn = previewEnabled();
  // Called on nearly every redraw, so it compares with the values sent last and stays silent if
  // folder, serial and enabled state are all the same. They are stored before the signal goes out,
  // so a slot that leads back here finds no difference and the calls end.
  if (folder != _lastPreviewFolder || serial != _lastPreviewSerial || previewOn != _lastPreviewEnabled) {
    _lastPreviewFolder = folder;
    _lastPreviewSerial = serial;
    _lastPreviewEnabled = previewOn;
    Q_EMIT previewInputsChanged();
  }
}

void NewJobPanel::_renderDevice() {
  const bool resolving = _flow->resolving();
  const std::optional<DevicePreview>& found = _flow->preview();
  // The row also shows when there is no result at all, so the step is never blank; the moving bar
  // is limited to a lookup that is running.
  _resolvingRow->setVisible(resolving || !found);
  _resolvingBar->setVisible(resolving);
  _resolvingText->setText(tr("Looking up device…"));
  const bool shown = found.has_value();
  _alert->setVisible(shown);
  _rowsCard->setVisible(shown);
  // Without a result nothing below can be filled, so the remaining widgets are hidden and the
  // method ends before the result is read.
  if (!shown) {
    _registerButton->setVisible(false);
    _notice->setVisible(false);
    _filesTitle->setVisible(false);
    _filesToggle->setVisible(false);
    _filesList->setVisible(false);
    _missing->setVisible(false);
    return;
  }
  const DevicePreview& preview = *found;
  const QString alertKind = preview.ready ? u"success"_s : u"error"_s;
  // A style sheet does not look at a changed property by itself, so both widgets are polished
  // again; this is costly enough to do just when the kind changes.
  if (_alert->property("alert").toString() != alertKind) {
    _alert->setProperty("alert", alertKind);
    _alertText->setProperty("textStyle", alertKind);
    Theme::repolish(_alert);
    Theme::repolish(_alertText);
  }
  const Token alertToken = preview.ready ? Token::success : Token::error;
  _alertIcon->setPixmap(
      glyphIcon(preview.ready ? u"check_circle"_s : u"error"_s, alertToken, 20).pixmap(20, 20));
  // A ready device gets a fixed text. Otherwise the result's own message says what is wrong, and
  // the text is empty if there is none.
  _alertText->setText(preview.ready ? tr("Device is bound. Upload is allowed.")
                                    : (preview.message ? preview.message->toString() : QString()));

  const std::optional<NewJobFlow::RegistrationOffer> offer = _flow->registrationOffer();
  _registerButton->setVisible(offer.has_value());
  setButtonText(_registerButton, offer && offer->binds() ? tr("Bind to my account") : tr("Register device"));
  _registerButton->setIcon(glyphIcon(u"add"_s, Token::accent));
  // An earlier result may still be on screen during a new lookup, so the button stays visible but
  // cannot be used until the lookup ends.
  _registerButton->setEnabled(!resolving);

  // A ready preview can carry a notice (files checked as quad for a stereo catalogue entry).
  const bool notice = preview.ready && preview.message && !preview.message->isEmpty();
  _notice->setVisible(notice);
  _notice->setText(notice ? preview.message->toString() : QString());

  _serialRowLabel->setText(tr("Device serial"));
  _serialValue->setText(preview.serialNumber.value_or(u"—"_s));
  _modelRowLabel->setText(tr("Device model"));
  _modelValue->setText(preview.name.value_or(u"—"_s));
  _collectorRowLabel->setText(tr("Collector"));
  // The collector's name may be a phone number, so it passes through the mask before it is shown.
  _collectorValue->setText(maskPhoneLike(preview.collectorName.value_or(u"—"_s)));

  const qsizetype count = preview.files.size();
  _filesTitle->setVisible(count > 0);
  _filesToggle->setVisible(count > 0);
  _filesList->setVisible(count > 0 && _filesToggle->isChecked());
  if (count > 0) {
    _filesTitle->setText(tr("Detected files (%n)", nullptr, int(count)));
    setButtonText(_filesToggle,
                  tr("%n files · %1", nullptr, int(count)).arg(L10n::bytes(preview.totalBytes)));
    _filesToggle->setToolTip(_filesToggle->isChecked() ? tr("Hide files") : tr("Show files"));
    _filesToggle->setIcon(
        glyphIcon(_filesToggle->isChecked() ? u"expand_less"_s : u"expand_more"_s, Token::accent));
    QStringList lines;
    // The cap keeps a huge folder from making a label that is slow to lay out. With 503 files, 500
    // names are listed and the last line reads "… +3".
    for (qsizetype i = 0; i < count && i < kMaxListedFiles; ++i) lines << u"· "_s + preview.files[i];
    if (count > kMaxListedFiles) lines << u"… +"_s + QString::number(count - kMaxListedFiles);
    _filesList->setText(lines.join(u'\n'));
  }
  _missing->setVisible(!preview.missing.isEmpty());
  _missing->setText(tr("Missing: %1").arg(preview.missing.join(u", "_s)));
}

void NewJobPanel::_renderLabels() {
  const bool loading = _flow->loadingLabels();
  const bool level1Chosen = _flow->level1().has_value();
  const bool level2Chosen = _flow->level2().has_value();
  _labelsBar->setVisible(loading);
  // Requires that the labels have been loaded, so the message does not show before the first
  // answer. Together with the progress bar and the pickers this gives one view for loading, one
  // for an empty list and one for choosing.
  _noLabels->setVisible(!loading && _flow->labelsLoaded() && _flow->labels().isEmpty());
  _noLabels->setText(tr("No active labels. Contact an administrator"));
  _pickers->setVisible(!loading && !_flow->labels().isEmpty());

  _infoText->setText(_flow->labelGuidance());
  if (auto* icon = _info->findChild<QLabel*>(u"newJobLabelInfoIcon"_s))
    icon->setPixmap(glyphIcon(u"info"_s, Token::accent, 20).pixmap(20, 20));
  _level1Label->setText(tr("Level 1 label (required)"));
  _level1Picker->setAccessibleName(_level1Label->text());
  _level1Picker->setPlaceholderText(tr("Choose a level 1 label"));
  _level2Label->setText(tr("Level 2 label (required)"));
  _level2Picker->setAccessibleName(_level2Label->text());
  // Each picker opens up once the level above it is chosen, and its placeholder says which choice
  // is awaited.
  _level2Picker->setEnabled(level1Chosen);
  _level2Picker->setPlaceholderText(level1Chosen ? tr("Choose a level 2 label")
                                                 : tr("Choose a level 1 label first"));
  _level3Label->setText(tr("Level 3 label (optional)"));
  _level3Picker->setAccessibleName(_level3Label->text());
  _level3Picker->setEnabled(level2Chosen);
  _level3Picker->setPlaceholderText(level2Chosen ? tr("Optional; you can add to the queue without this")
                                                 : tr("Choose a level 2 label first"));
  _sessionLabel->setText(tr("Session ID"));
  _sessionField->setAccessibleName(_sessionLabel->text());
  _validateBox->setText(tr("Validate data after upload"));
  _validateBox->setAccessibleName(_validateBox->text());
  // Sets the box just when it differs from the flow, since a change here fires toggled and would
  // send the value back.
  if (_validateBox->isChecked() != _flow->validateAfterUpload())
    _validateBox->setChecked(_flow->validateAfterUpload());
  _validateHelp->setText(
      tr("Off by default for faster uploads. Computes file digests and queues server validation and QC. "
         "You can close the app after upload."));
}

void NewJobPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    // Level 3 has a translated first entry that setText cannot reach, so the pickers are marked
    // for refilling and _render does it before drawing.
    _pickersStale = true;
    _render();
  }
}

}  // namespace vantrell::gui
