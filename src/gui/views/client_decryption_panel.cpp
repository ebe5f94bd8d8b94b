/*
 * Draws the card from which a user previews encrypted videos or exports them decrypted. Permission
 * checks, the preview and the export run in _access, a DecryptionAccess; the panel hands it inputs
 * and button presses and reads the results back. Its changed signal, the scope's render signal and
 * a one-second timer all lead to _render, which derives texts and button states from the current
 * state instead of patching them. An export also registers a quit guard with the scope that lasts
 * until the job reports its result. After dispose the panel no longer listens to _access and no
 * longer redraws.
 */
#include "views/client_decryption_panel.h"

#include "app/app_scope.h"
#include "flows/decryption_export_job.h"
#include "pages/encrypted_preview_page.h"
#include "util/native_path.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <QAccessible>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Steps of the export bar, one per 0.1 %, as fine as the one decimal in the status line: a
// progress of 0.4567 gives step 457 and the text 45.7.
constexpr int kProgressSteps = 1000;

// Call this only when the text has really changed. Each call can raise an event, and _render runs
// every second during an export.
void announce(QLabel* label) {
  // Screen readers read status lines that change while work runs.
  label->setAccessibleName(label->text());
  // The name is set before this test, so a screen reader started later still finds the current
  // text.
  if (QAccessible::isActive()) {
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

QProgressBar* makeBar(QWidget* parent, const QString& objectName) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(objectName);
  bar->setTextVisible(false);
  // A range of 0 to 0 makes Qt draw a busy indicator. The preview and check bars stay that way;
  // only the export bar gets a real range, in _render.
  bar->setRange(0, 0);
  return bar;
}

// A progress bar with a status line under it, in a row of its own.
QWidget* makeProgressRow(QWidget* parent, const QString& rowName, const QString& barName,
                         const QString& textName, QProgressBar*& bar, QLabel*& text) {
  // The row owns the bar and the label, which come back through the reference parameters. Hiding
  // the row hides both, so _render switches only the row.
  auto* row = new QWidget(parent);
  row->setObjectName(rowName);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(space::xs);
  bar = makeBar(row, barName);
  layout->addWidget(bar);
  text = makeLabel(u"secondary"_s, row, textName);
  text->setWordWrap(true);
  layout->addWidget(text);
  return row;
}

}  // namespace

QString exportStatusLine(std::optional<double> progress, qint64 elapsedSeconds) {
  // No progress is not the same as 0.0: null gives this line, while 0.0 goes on and reads as 0.0%.
  // As this is a free function, tr is called through the class to use the panel's translation
  // context.
  if (!progress) return ClientDecryptionPanel::tr("Preparing export and authorization…");
  const double x = *progress;
  const qint64 t = elapsedSeconds;
  const QString percent = QString::number(x * 100, 'f', 1);
  // An estimate may be missing even when progress is known; the line then keeps percentage and
  // elapsed time and says that the estimate is still being made.
  if (const std::optional<qint64> remaining = exportSecondsLeft(x, t))
    return ClientDecryptionPanel::tr("Decrypted %1% · Elapsed %2s · Estimated remaining %3s")
        .arg(percent)
        .arg(t)
        .arg(*remaining);
  return ClientDecryptionPanel::tr("Decrypted %1% · Elapsed %2s · Estimating time remaining…")
      .arg(percent)
      .arg(t);
}

// Builds the widgets without their translated texts. The _render call at the end fills them in, so
// the first display and a later language change take the same path.
ClientDecryptionPanel::ClientDecryptionPanel(AppScope& scope, QWidget* parent)
    : QFrame(parent), _scope(scope), _access(scope.decryptionAccess()), _opener(&showPreviewPage) {
  setObjectName(u"clientDecryptionPanel"_s);
  setProperty("card", true);
  // Elapsed time must move on even while _access reports nothing new. The timer runs only from
  // _exportStarted until the job's result or dispose.
  _ticker.setInterval(std::chrono::seconds(1));
  connect(&_ticker, &QTimer::timeout, this, &ClientDecryptionPanel::_render);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(space::l, space::m, space::l, space::l);
  column->setSpacing(space::s);

  auto* header = new QHBoxLayout;
  header->setSpacing(space::s);
  _title = makeLabel(u"section"_s, this, u"clientDecryptionTitle"_s);
  header->addWidget(_title, 1);
  _refreshButton = makeIconButton(u"clientDecryptionRefreshButton"_s, u"refresh"_s, this);
  header->addWidget(_refreshButton);
  _exportButton = makeButton(u"clientDecryptionExportButton"_s, u"secondary"_s, this);
  header->addWidget(_exportButton);
  // The host's own step button is the view's one filled button.
  _previewButton = makeButton(u"clientDecryptionPreviewButton"_s, u"secondary"_s, this);
  header->addWidget(_previewButton);
  column->addLayout(header);

  _previewRow = makeProgressRow(this, u"clientDecryptionPreviewRow"_s, u"clientDecryptionPreviewProgress"_s,
                                u"clientDecryptionPreviewStatus"_s, _previewBar, _previewText);
  column->addWidget(_previewRow);

  _exportRow = new QWidget(this);
  _exportRow->setObjectName(u"clientDecryptionExportRow"_s);
  auto* exportRow = new QVBoxLayout(_exportRow);
  exportRow->setContentsMargins(0, 0, 0, 0);
  exportRow->setSpacing(space::xs);
  _exportBar = makeBar(_exportRow, u"clientDecryptionExportProgress"_s);
  exportRow->addWidget(_exportBar);
  auto* exportLine = new QHBoxLayout;
  exportLine->setSpacing(space::s);
  _exportText = makeLabel(u"secondary"_s, _exportRow, u"clientDecryptionExportStatus"_s);
  _exportText->setWordWrap(true);
  exportLine->addWidget(_exportText, 1);
  _cancelExportButton = makeButton(u"clientDecryptionCancelExportButton"_s, u"text"_s, _exportRow);
  exportLine->addWidget(_cancelExportButton, 0, Qt::AlignVCenter);
  exportRow->addLayout(exportLine);
  column->addWidget(_exportRow);

  _exportedLabel = makeLabel(u"body"_s, this, u"clientDecryptionExportedPath"_s);
  _exportedLabel->setWordWrap(true);
  // Plain text keeps QLabel from taking a path with tag-like characters for rich text.
  _exportedLabel->setTextFormat(Qt::PlainText);
  _exportedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // A long path without spaces must not widen the window.
  _exportedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(_exportedLabel);

  _checkRow = makeProgressRow(this, u"clientDecryptionCheckRow"_s, u"clientDecryptionCheckProgress"_s,
                              u"clientDecryptionCheckText"_s, _checkBar, _checkText);
  column->addWidget(_checkRow);

  _infoLabel = makeLabel(u"secondary"_s, this, u"clientDecryptionInfo"_s);
  _infoLabel->setWordWrap(true);
  _infoLabel->setTextFormat(Qt::PlainText);
  column->addWidget(_infoLabel);
  _errorLabel = makeLabel(u"error"_s, this, u"clientDecryptionError"_s);
  _errorLabel->setWordWrap(true);
  // This label can show a message from the service, so it must not be read as markup either.
  _errorLabel->setTextFormat(Qt::PlainText);
  _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_errorLabel);

  connect(_refreshButton, &QPushButton::clicked, this, [this] {
    if (_access.active()) reevaluate();
  });
  connect(_exportButton, &QPushButton::clicked, this, &ClientDecryptionPanel::startExport);
  connect(_previewButton, &QPushButton::clicked, this, &ClientDecryptionPanel::startPreview);
  connect(_cancelExportButton, &QPushButton::clicked, this, &ClientDecryptionPanel::cancelExport);
  // _render also reads the user's role from the scope, so a change there can alter the buttons
  // without any signal from _access.
  connect(&_scope, &AppScope::render, this, &ClientDecryptionPanel::_render);
  connect(&_access, &DecryptionAccess::changed, this, &ClientDecryptionPanel::_render);
  connect(&_access, &DecryptionAccess::busyChanged, this, &ClientDecryptionPanel::busyChanged);
  connect(&_access, &DecryptionAccess::exportStarted, this, &ClientDecryptionPanel::_exportStarted);
  _render();
}

// dispose may have run already; the second call returns at once.
ClientDecryptionPanel::~ClientDecryptionPanel() {
  dispose();
}

void ClientDecryptionPanel::setPreviewOpener(PreviewOpener opener) {
  _opener = std::move(opener);
}

// Ignored after dispose, so a late call from the host does not reach the stopped _access.
void ClientDecryptionPanel::setInputs(const QString& folderPath, const QString& serial, bool active) {
  if (!_disposed) _access.setInputs(folderPath, serial, active);
}

void ClientDecryptionPanel::reevaluate() {
  if (!_disposed) _access.reevaluate();
}

void ClientDecryptionPanel::startPreview() {
  if (_disposed) return;
  // The player page opens over this panel's window; the preview ends when it closes.
  _access.startPreview(this, [this](VideoPreviewSession* session, const QString& folder) -> QObject* {
    if (!_opener) return nullptr;
    // The last part of the path serves as the name: for /data/task42 that is task42. The full
    // folder is passed along as well.
    return _opener(this, &_scope, session, QDir(printablePath(folder)).dirName(), folder);
  });
}

void ClientDecryptionPanel::startExport() {
  if (_disposed) return;
  // The folder chooser is passed as a callback, so _access decides when the user is asked. Without
  // a picker in the scope the answer is an empty path.
  _access.startExport([this] {
    if (!_scope.pickFolder) return QString();
    return _scope.pickFolder(this, tr("Choose export folder"), QDir::homePath());
  });
}

void ClientDecryptionPanel::_exportStarted(DecryptionExportJob* job) {
  _ticker.start();
  // Quitting stops the export and waits until its partial output is removed:
  // no plaintext is left behind and no export thread outlives the program.
  const SharedResult<> done = job->finished();
  // The guard may run after the job object is gone. The QPointer is null by then and kill is
  // skipped, while the wait uses its own copy of the shared result.
  const QPointer<DecryptionExportJob> running(job);
  const int guard = _scope.addQuitGuard([running, done]() -> QCoro::Task<> {
    if (running) running->kill();
    co_await done;
  });
  // The scope is the context object here, not the panel: if the panel is destroyed first, the
  // guard is still removed when the job reports. The lambda must therefore not use this.
  connect(job, &DecryptionExportJob::result, &_scope,
          [scope = &_scope, guard] { scope->removeQuitGuard(guard); });
  // This connection may end with the panel, since the timer it stops belongs to the panel.
  connect(job, &DecryptionExportJob::result, this, [this] { _ticker.stop(); });
}

// Only passes the request on. The export row stays until _access stops reporting an export, with
// the button disabled once the request is noted.
void ClientDecryptionPanel::cancelExport() {
  _access.cancelExport();
}

void ClientDecryptionPanel::dispose() {
  if (_disposed) return;
  // Set first because the scope's render signal stays connected; the flag is what makes _render
  // return from now on.
  _disposed = true;
  _ticker.stop();
  // Must come before stop, so that signals sent while stopping do not come back into a panel that
  // may be in its destructor. It also means busyChanged is not passed on for that stop.
  disconnect(&_access, nullptr, this, nullptr);
  _access.stop();
}

std::optional<double> ClientDecryptionPanel::exportProgress() const {
  const DecryptionExportJob* job = _access.exportJob();
  // Null covers three cases: no job, a job present while nothing is being exported, and a running
  // job without a figure yet.
  return job && _access.exporting() ? job->progress() : std::nullopt;
}

std::optional<QString> ClientDecryptionPanel::info() const {
  switch (_access.notice()) {
    case DecryptionAccess::Notice::none:
      return std::nullopt;
    case DecryptionAccess::Notice::folderMissing:
      return tr("Folder unavailable. Use Choose folder to grant read access.");
    case DecryptionAccess::Notice::folderUnreadable:
      return tr("Cannot read this folder. Use Choose folder to grant access.");
    case DecryptionAccess::Notice::keyMissing:
      return tr("batch.key is missing. Select the complete original task folder.");
    case DecryptionAccess::Notice::identifyingDevice:
      return tr("Identifying device…");
    case DecryptionAccess::Notice::signInFirst:
      return tr("Sign in to check preview permission.");
    case DecryptionAccess::Notice::checkFailed:
      return tr("Could not check preview permission. Retry.");
    case DecryptionAccess::Notice::serialMissing:
      return tr("Enter the device serial number to check preview permission.");
    case DecryptionAccess::Notice::previewUnavailable:
      return tr("Preview unavailable. Check device status and key.");
  }
  // Reached only by a value outside the named ones. Leaving out a default case lets compilers warn
  // when a new Notice has no text here; error and previewStatus are built the same way.
  return std::nullopt;
}

// A value here does more than fill the label: it also keeps the whole panel visible in _render.
std::optional<QString> ClientDecryptionPanel::error() const {
  switch (_access.failure()) {
    case DecryptionAccess::Failure::none:
      return std::nullopt;
    case DecryptionAccess::Failure::previewRefused:
      return tr("Device preview is unavailable. Check device status.");
    case DecryptionAccess::Failure::previewFailed:
      return tr("Unable to open preview. Check videos, keys and folder permissions.");
    case DecryptionAccess::Failure::exportRefused:
      return tr("Your account does not have decrypted export permission for this device.");
    case DecryptionAccess::Failure::exportFailed:
      return tr("Export failed. Check source, key and output permissions.");
    case DecryptionAccess::Failure::service:
      // Service messages come in one language only.
      return _access.failureText();
  }
  return std::nullopt;
}

std::optional<QString> ClientDecryptionPanel::previewStatus() const {
  switch (_access.previewStage()) {
    case DecryptionAccess::PreviewStage::none:
      // While a preview is busy in this stage, _render shows its own loading line instead.
      return std::nullopt;
    case DecryptionAccess::PreviewStage::reading:
      return tr("Reading video folder…");
    case DecryptionAccess::PreviewStage::authorizing:
      return tr("Authorizing preview…");
    case DecryptionAccess::PreviewStage::validating:
      return tr("Validating encrypted files and preparing playback…");
  }
  return std::nullopt;
}

QString ClientDecryptionPanel::exportStatusText() const {
  // Without a running export, progress is null too, so the hidden line returns to the preparing
  // text and the next export does not open with old figures.
  const DecryptionExportJob* job = _access.exporting() ? _access.exportJob() : nullptr;
  return exportStatusLine(exportProgress(), job ? job->elapsedSeconds() : 0);
}

// Can be called at any time and any number of times. Translated texts belong here rather than in
// the constructor, or they would miss a language change.
void ClientDecryptionPanel::_render() {
  if (_disposed) return;
  const DecryptionAccess& access = _access;
  const bool busy = access.busy();
  const bool exporting = access.exporting();
  const std::optional<QString> info = this->info();
  const std::optional<QString> error = this->error();
  // Work in progress or an error keeps the panel up even when shown() is false, so a running
  // export can still be cancelled and a failure read.
  setVisible(access.shown() || busy || error.has_value());

  _title->setText(tr("Data preview"));

  // Offered only when a new check could change something: not while preview is already allowed, a
  // check is running or work is under way.
  _refreshButton->setVisible(!access.previewAllowed() && !busy && !access.checking());
  setIconTooltip(_refreshButton, tr("Check preview permission again"));
  _refreshButton->setEnabled(access.active());

  // Hidden when export is not on offer, which includes the org_admin role even if exportAllowed()
  // is true; merely disabled while busy or inactive.
  _exportButton->setVisible(access.exportAllowed() && !access.plain() &&
                            _scope.fields().role != u"org_admin"_s);
  setButtonText(_exportButton, tr("Export decrypted"));
  _exportButton->setIcon(glyphIcon(u"download"_s, Token::accent));
  _exportButton->setEnabled(access.active() && !busy);

  QString main = tr("Preview videos");
  // busy covers both kinds of work, so busy without exporting means a preview. The same test keeps
  // the preview and export rows from showing together.
  if (busy) main = exporting ? tr("Exporting…") : tr("Previewing…");
  setButtonText(_previewButton, main);
  _previewButton->setIcon(glyphIcon(u"play_arrow"_s, Token::accent));
  _previewButton->setEnabled(access.active() && !busy && access.previewAllowed());

  _previewRow->setVisible(busy && !exporting);
  const QString status = previewStatus().value_or(tr("Loading video…"));
  // Comparing first means a redraw with the same text announces nothing.
  if (_previewText->text() != status) {
    _previewText->setText(status);
    announce(_previewText);
  }

  _exportRow->setVisible(exporting);
  if (const std::optional<double> progress = exportProgress()) {
    // The range goes first, because QProgressBar ignores a value outside it and the bar may still
    // be at 0 to 0. Clamping serves the same end: 1.02 becomes step 1000 instead of being dropped.
    _exportBar->setRange(0, kProgressSteps);
    _exportBar->setValue(int(std::lround(std::clamp(*progress, 0.0, 1.0) * kProgressSteps)));
  } else {
    _exportBar->setRange(0, 0);
  }
  const QString line = exportStatusText();
  if (_exportText->text() != line) {
    _exportText->setText(line);
    announce(_exportText);
  }
  setButtonText(_cancelExportButton, tr("Cancel export"));
  _cancelExportButton->setEnabled(exporting && !access.cancelRequested());

  const std::optional<QString>& exported = access.exportedPath();
  _exportedLabel->setVisible(exported.has_value());
  // Cleared when there is no path, so neither the label nor its accessible name keeps the previous
  // export's folder.
  _exportedLabel->setText(exported ? tr("Exported to: %1").arg(*exported) : QString());
  _exportedLabel->setAccessibleName(_exportedLabel->text());

  _checkRow->setVisible(access.checking());
  _checkText->setText(tr("Checking device preview permission…"));

  _infoLabel->setVisible(info.has_value());
  _infoLabel->setText(info.value_or(QString()));
  _infoLabel->setAccessibleName(_infoLabel->text());
  _errorLabel->setVisible(error.has_value());
  _errorLabel->setText(error.value_or(QString()));
  _errorLabel->setAccessibleName(_errorLabel->text());
}

void ClientDecryptionPanel::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // Notices and failures are held as enum values, so they come out in the new language; a service
  // message stays as received.
  if (event->type() == QEvent::LanguageChange) _render();
}

}  // namespace vantrell::gui
