#include "views/client_decryption_panel.h"

#include "app/app_scope.h"
#include "flows/decryption_export_job.h"
#include "pages/encrypted_preview_page.h"
#include "util/native_path.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <QAccessible>
#include <QDir>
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

constexpr int kProgressSteps = 1000;

QString tr2(bool zh, const QString& chinese, const QString& english) {
  return zh ? chinese : english;
}

void announce(QLabel* label) {
  // Screen readers read status lines that change while work runs.
  label->setAccessibleName(label->text());
  if (QAccessible::isActive()) {
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

QProgressBar* makeBar(QWidget* parent, const QString& objectName) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(objectName);
  bar->setTextVisible(false);
  bar->setRange(0, 0);
  return bar;
}

// A progress bar with a status line under it, in a row of its own.
QWidget* makeProgressRow(QWidget* parent, const QString& rowName, const QString& barName,
                         const QString& textName, QProgressBar*& bar, QLabel*& text) {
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

QString exportStatusLine(std::optional<double> progress, qint64 elapsedSeconds, bool zh) {
  if (!progress) return tr2(zh, u"正在准备导出、获取授权…"_s, u"Preparing export and authorization…"_s);
  const double x = *progress;
  const qint64 t = elapsedSeconds;
  QString line = tr2(zh, u"已解密"_s, u"Decrypted"_s) + u' ' + QString::number(x * 100, 'f', 1) + u"% · "_s +
                 tr2(zh, u"已用"_s, u"Elapsed"_s) + u' ' + QString::number(t) + u"s · "_s;
  if (const std::optional<qint64> remaining = exportSecondsLeft(x, t)) {
    line += tr2(zh, u"预计剩余"_s, u"Estimated remaining"_s) + u' ' + QString::number(*remaining) + u's';
  } else {
    line += tr2(zh, u"正在估算剩余时间…"_s, u"Estimating time remaining…"_s);
  }
  return line;
}

ClientDecryptionPanel::ClientDecryptionPanel(AppScope& scope, QWidget* parent)
    : QFrame(parent), _scope(scope), _access(scope.decryptionAccess()), _opener(&showPreviewPage) {
  setObjectName(u"clientDecryptionPanel"_s);
  setProperty("card", true);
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
  _errorLabel->setTextFormat(Qt::PlainText);
  _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_errorLabel);

  connect(_refreshButton, &QPushButton::clicked, this, [this] {
    if (_access.active()) reevaluate();
  });
  connect(_exportButton, &QPushButton::clicked, this, &ClientDecryptionPanel::startExport);
  connect(_previewButton, &QPushButton::clicked, this, &ClientDecryptionPanel::startPreview);
  connect(_cancelExportButton, &QPushButton::clicked, this, &ClientDecryptionPanel::cancelExport);
  connect(&_scope, &AppScope::render, this, &ClientDecryptionPanel::_render);
  connect(&_access, &DecryptionAccess::changed, this, &ClientDecryptionPanel::_render);
  connect(&_access, &DecryptionAccess::busyChanged, this, &ClientDecryptionPanel::busyChanged);
  connect(&_access, &DecryptionAccess::exportStarted, this, &ClientDecryptionPanel::_exportStarted);
  _render();
}

ClientDecryptionPanel::~ClientDecryptionPanel() {
  dispose();
}

void ClientDecryptionPanel::setPreviewOpener(PreviewOpener opener) {
  _opener = std::move(opener);
}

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
    return _opener(this, &_scope, session, QDir(printablePath(folder)).dirName(), folder);
  });
}

void ClientDecryptionPanel::startExport() {
  if (_disposed) return;
  _access.startExport([this] {
    if (!_scope.pickFolder) return QString();
    return _scope.pickFolder(this, _scope.tr2(u"选择导出目录"_s, u"Choose export folder"_s),
                             QDir::homePath());
  });
}

void ClientDecryptionPanel::_exportStarted(DecryptionExportJob* job) {
  _ticker.start();
  // Quitting stops the export and waits until its partial output is removed:
  // no plaintext is left behind and no export thread outlives the program.
  const SharedResult<> done = job->finished();
  const QPointer<DecryptionExportJob> running(job);
  const int guard = _scope.addQuitGuard([running, done]() -> QCoro::Task<> {
    if (running) running->kill();
    co_await done;
  });
  connect(job, &DecryptionExportJob::result, &_scope,
          [scope = &_scope, guard] { scope->removeQuitGuard(guard); });
  connect(job, &DecryptionExportJob::result, this, [this] { _ticker.stop(); });
}

void ClientDecryptionPanel::cancelExport() {
  _access.cancelExport();
}

void ClientDecryptionPanel::dispose() {
  if (_disposed) return;
  _disposed = true;
  _ticker.stop();
  disconnect(&_access, nullptr, this, nullptr);
  _access.stop();
}

std::optional<double> ClientDecryptionPanel::exportProgress() const {
  const DecryptionExportJob* job = _access.exportJob();
  return job && _access.exporting() ? job->progress() : std::nullopt;
}

std::optional<QString> ClientDecryptionPanel::info() const {
  const bool zh = _scope.zh();
  switch (_access.notice()) {
    case DecryptionAccess::Notice::none:
      return std::nullopt;
    case DecryptionAccess::Notice::folderMissing:
      return tr2(zh, u"目录不存在或没有读取权限，请点击“选择目录”重新选择。"_s,
                 u"Folder unavailable. Use Choose folder to grant read access."_s);
    case DecryptionAccess::Notice::folderUnreadable:
      return tr2(zh, u"无法读取目录，请点击“选择目录”重新授权。"_s,
                 u"Cannot read this folder. Use Choose folder to grant access."_s);
    case DecryptionAccess::Notice::keyMissing:
      return tr2(zh, u"缺少 batch.key，请选择完整的原始任务目录。"_s,
                 u"batch.key is missing. Select the complete original task folder."_s);
    case DecryptionAccess::Notice::identifyingDevice:
      return tr2(zh, u"正在识别设备…"_s, u"Identifying device…"_s);
    case DecryptionAccess::Notice::signInFirst:
      return tr2(zh, u"请先登录后检查预览权限。"_s, u"Sign in to check preview permission."_s);
    case DecryptionAccess::Notice::checkFailed:
      return tr2(zh, u"预览权限检查失败，请重新检查。"_s, u"Could not check preview permission. Retry."_s);
    case DecryptionAccess::Notice::serialMissing:
      return tr2(zh, u"未识别到设备序列号，请填写设备 SN。"_s,
                 u"Enter the device serial number to check preview permission."_s);
    case DecryptionAccess::Notice::previewUnavailable:
      return tr2(zh, u"此设备暂不可预览，请检查设备状态及设备密钥。"_s,
                 u"Preview unavailable. Check device status and key."_s);
  }
  return std::nullopt;
}

std::optional<QString> ClientDecryptionPanel::error() const {
  const bool zh = _scope.zh();
  switch (_access.failure()) {
    case DecryptionAccess::Failure::none:
      return std::nullopt;
    case DecryptionAccess::Failure::previewRefused:
      return tr2(zh, u"此设备暂不可预览，请检查设备状态"_s,
                 u"Device preview is unavailable. Check device status."_s);
    case DecryptionAccess::Failure::previewFailed:
      return tr2(zh, u"无法打开预览，请检查视频文件、密钥和目录权限"_s,
                 u"Unable to open preview. Check videos, keys and folder permissions."_s);
    case DecryptionAccess::Failure::exportRefused:
      return tr2(zh, u"当前账号无此设备的解密导出权限"_s,
                 u"Your account does not have decrypted export permission for this device."_s);
    case DecryptionAccess::Failure::exportFailed:
      return tr2(zh, u"解密导出失败，请检查数据、密钥和输出目录权限"_s,
                 u"Export failed. Check source, key and output permissions."_s);
    case DecryptionAccess::Failure::service:
      // Service messages come in one language only.
      return _access.failureText();
  }
  return std::nullopt;
}

std::optional<QString> ClientDecryptionPanel::previewStatus() const {
  const bool zh = _scope.zh();
  switch (_access.previewStage()) {
    case DecryptionAccess::PreviewStage::none:
      return std::nullopt;
    case DecryptionAccess::PreviewStage::reading:
      return tr2(zh, u"正在读取视频目录…"_s, u"Reading video folder…"_s);
    case DecryptionAccess::PreviewStage::authorizing:
      return tr2(zh, u"正在获取预览授权…"_s, u"Authorizing preview…"_s);
    case DecryptionAccess::PreviewStage::validating:
      return tr2(zh, u"正在校验加密文件并准备解码…"_s,
                 u"Validating encrypted files and preparing playback…"_s);
  }
  return std::nullopt;
}

QString ClientDecryptionPanel::exportStatusText() const {
  const DecryptionExportJob* job = _access.exporting() ? _access.exportJob() : nullptr;
  return exportStatusLine(exportProgress(), job ? job->elapsedSeconds() : 0, _scope.zh());
}

void ClientDecryptionPanel::_render() {
  if (_disposed) return;
  const DecryptionAccess& access = _access;
  const bool zh = _scope.zh();
  const bool busy = access.busy();
  const bool exporting = access.exporting();
  const std::optional<QString> info = this->info();
  const std::optional<QString> error = this->error();
  setVisible(access.shown() || busy || error.has_value());

  _title->setText(tr2(zh, u"数据预览"_s, u"Data preview"_s));

  _refreshButton->setVisible(!access.previewAllowed() && !busy && !access.checking());
  setIconTooltip(_refreshButton, tr2(zh, u"重新检查预览权限"_s, u"Check preview permission again"_s));
  _refreshButton->setEnabled(access.active());

  _exportButton->setVisible(access.exportAllowed() && !access.plain() &&
                            _scope.fields().role != u"org_admin"_s);
  setButtonText(_exportButton, tr2(zh, u"解密导出"_s, u"Export decrypted"_s));
  _exportButton->setIcon(glyphIcon(u"download"_s, Token::accent));
  _exportButton->setEnabled(access.active() && !busy);

  QString main = tr2(zh, u"预览播放"_s, u"Preview videos"_s);
  if (busy)
    main = exporting ? tr2(zh, u"正在导出…"_s, u"Exporting…"_s) : tr2(zh, u"正在预览…"_s, u"Previewing…"_s);
  setButtonText(_previewButton, main);
  _previewButton->setIcon(glyphIcon(u"play_arrow"_s, Token::accent));
  _previewButton->setEnabled(access.active() && !busy && access.previewAllowed());

  _previewRow->setVisible(busy && !exporting);
  const QString status = previewStatus().value_or(tr2(zh, u"正在加载视频…"_s, u"Loading video…"_s));
  if (_previewText->text() != status) {
    _previewText->setText(status);
    announce(_previewText);
  }

  _exportRow->setVisible(exporting);
  if (const std::optional<double> progress = exportProgress()) {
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
  setButtonText(_cancelExportButton, tr2(zh, u"取消导出"_s, u"Cancel export"_s));
  _cancelExportButton->setEnabled(exporting && !access.cancelRequested());

  const std::optional<QString>& exported = access.exportedPath();
  _exportedLabel->setVisible(exported.has_value());
  _exportedLabel->setText(exported ? tr2(zh, u"已导出至"_s, u"Exported to"_s) + u": "_s + *exported
                                   : QString());
  _exportedLabel->setAccessibleName(_exportedLabel->text());

  _checkRow->setVisible(access.checking());
  _checkText->setText(tr2(zh, u"正在检查设备预览权限…"_s, u"Checking device preview permission…"_s));

  _infoLabel->setVisible(info.has_value());
  _infoLabel->setText(info.value_or(QString()));
  _infoLabel->setAccessibleName(_infoLabel->text());
  _errorLabel->setVisible(error.has_value());
  _errorLabel->setText(error.value_or(QString()));
  _errorLabel->setAccessibleName(_errorLabel->text());
}

}  // namespace vantrell::gui
