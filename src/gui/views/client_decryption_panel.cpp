#include "views/client_decryption_panel.h"

#include "app/app_scope.h"
#include "capture/scan.h"
#include "pages/encrypted_preview_page.h"
#include "preview/encrypted_preview.h"
#include "preview/plain_preview.h"
#include "service/api.h"
#include "service/api_exception.h"
#include "util/json.h"
#include "util/native_path.h"
#include "util/secure_zero.h"
#include "util/shared_result.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QAccessible>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

constexpr int kProgressSteps = 1000;

QString tr2(bool zh, const QString& chinese, const QString& english) {
  return zh ? chinese : english;
}

void wipe(QString& text) {
  if (!text.isEmpty()) secureZero(text.data(), size_t(text.size()) * sizeof(QChar));
  text.clear();
}

// Closes a session that nobody waits for; the session lives until it is closed.
QCoro::Task<> closeDetached(std::shared_ptr<VideoPreviewSession> session) {
  try {
    auto closing = session->close();
    co_await std::move(closing);
  } catch (...) {
    // Closing is best effort here: the panel that asked is gone.
  }
}

// Resumes once `widget` has been destroyed, from the event loop rather than
// from inside its destructor.
QCoro::Task<> whenDestroyed(QPointer<QWidget> widget) {
  if (!widget) co_return;
  QTimer gone;
  gone.setSingleShot(true);
  QObject::connect(widget.data(), &QObject::destroyed, &gone, [&gone] { gone.start(0); });
  while (widget) {
    // Armed long so the wait has something to wait for; destruction fires it at once.
    gone.start(std::chrono::hours(1));
    auto timeout = qCoro(&gone).waitForTimeout();
    co_await std::move(timeout);
  }
}

// How a preview or an export ended when it did not succeed.
struct Failure {
  enum Kind { none, refused, service, other };
  Kind kind = none;
  QString message;  // the service's own text (service)
};

struct SerialScan {
  std::optional<QString> serial;
  bool failed = false;
};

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
  if (x >= 0.01 && t > 2) {
    const auto remaining = qint64(std::ceil(double(t) * (1 - x) / x));
    line += tr2(zh, u"预计剩余"_s, u"Estimated remaining"_s) + u' ' + QString::number(remaining) + u's';
  } else {
    line += tr2(zh, u"正在估算剩余时间…"_s, u"Estimating time remaining…"_s);
  }
  return line;
}

DecryptionFolderLook lookAtDecryptionFolder(const QString& folder) {
  namespace fs = std::filesystem;
  DecryptionFolderLook look;
  const fs::path path(nativeBytesFromText(folder).toStdString());
  std::error_code error;
  if (!fs::is_directory(fs::status(path, error))) {
    look.outcome = DecryptionFolderLook::Outcome::missing;
    return look;
  }
  bool video = false;
  bool batchKey = false;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      const QString name = textFromNativeBytes(QByteArray::fromStdString(entry.path().filename().string()));
      if (name.endsWith(u".enc"_s, Qt::CaseInsensitive)) look.hasEncryptedFiles = true;
      // Links are not followed: only an entry that is itself a regular file counts.
      std::error_code typeError;
      if (entry.symlink_status(typeError).type() != fs::file_type::regular) continue;
      if (name == u"batch.key"_s) batchKey = true;
      if (PlainPreviewSession::isVideo(name)) video = true;
    }
  } catch (const fs::filesystem_error&) {
    look.outcome = DecryptionFolderLook::Outcome::unreadable;
    return look;
  }
  if (!look.hasEncryptedFiles && video)
    look.outcome = DecryptionFolderLook::Outcome::plain;
  else if (!batchKey)
    look.outcome = DecryptionFolderLook::Outcome::noKey;
  else
    look.outcome = DecryptionFolderLook::Outcome::encrypted;
  return look;
}

ClientDecryptionPanel::ClientDecryptionPanel(AppScope& scope, QWidget* parent)
    : QFrame(parent), _scope(scope), _opener(&showPreviewPage) {
  setObjectName(u"clientDecryptionPanel"_s);
  setProperty("card", true);
  _checkTimer.setSingleShot(true);
  _checkTimer.setInterval(kCheckDelay);
  connect(&_checkTimer, &QTimer::timeout, this, [this] { _check(_generation); });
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
    if (_active) reevaluate();
  });
  connect(_exportButton, &QPushButton::clicked, this, &ClientDecryptionPanel::startExport);
  connect(_previewButton, &QPushButton::clicked, this, &ClientDecryptionPanel::startPreview);
  connect(_cancelExportButton, &QPushButton::clicked, this, &ClientDecryptionPanel::cancelExport);
  connect(&_scope, &AppScope::render, this, [this] {
    _clientSeen();
    _render();
  });

  const std::shared_ptr<VantrellApi>& client = _scope.fields().api;
  _client = client;
  _hadClient = client != nullptr;
  reevaluate();
}

ClientDecryptionPanel::~ClientDecryptionPanel() {
  dispose();
}

void ClientDecryptionPanel::setPreviewOpener(PreviewOpener opener) {
  _opener = std::move(opener);
}

void ClientDecryptionPanel::setInputs(const QString& folderPath, const QString& serial, bool active) {
  if (folderPath == _folderPath && serial == _serial && active == _active) return;
  _folderPath = folderPath;
  _serial = serial;
  _active = active;
  reevaluate();
}

void ClientDecryptionPanel::_clientSeen() {
  const std::shared_ptr<VantrellApi>& client = _scope.fields().api;
  const bool changed = (client != nullptr) != _hadClient || (client && _client.lock() != client);
  if (!changed) return;
  _client = client;
  _hadClient = client != nullptr;
  reevaluate();
}

void ClientDecryptionPanel::reevaluate() {
  if (_disposed) return;
  _checkTimer.stop();
  ++_generation;
  _previewAllowed = false;
  _plain = false;
  _exportAllowed = false;
  _exportedPath.reset();
  _confirmedSerial.reset();
  _error.reset();
  _checking = false;
  _info.reset();

  const QString folder = _folder();
  _shown = !folder.isEmpty();
  if (_shown) {
    const DecryptionFolderLook look = lookAtDecryptionFolder(folder);
    switch (look.outcome) {
      case DecryptionFolderLook::Outcome::missing:
        _info = PanelText{u"目录不存在或没有读取权限，请点击“选择目录”重新选择。"_s,
                          u"Folder unavailable. Use Choose folder to grant read access."_s};
        break;
      case DecryptionFolderLook::Outcome::unreadable:
        _info = PanelText{u"无法读取目录，请点击“选择目录”重新授权。"_s,
                          u"Cannot read this folder. Use Choose folder to grant access."_s};
        break;
      case DecryptionFolderLook::Outcome::plain:
        _plain = true;
        _previewAllowed = true;
        break;
      case DecryptionFolderLook::Outcome::noKey:
        _shown = look.hasEncryptedFiles;
        if (_shown)
          _info = PanelText{u"缺少 batch.key，请选择完整的原始任务目录。"_s,
                            u"batch.key is missing. Select the complete original task folder."_s};
        break;
      case DecryptionFolderLook::Outcome::encrypted:
        if (_active) {
          _checking = true;
          _checkTimer.start();
        } else {
          _info = PanelText{u"正在识别设备…"_s, u"Identifying device…"_s};
        }
        break;
    }
  }
  _render();
}

bool ClientDecryptionPanel::_current(int generation, const std::shared_ptr<VantrellApi>& client,
                                     const QString& token) const {
  return !_disposed && generation == _generation && _scope.fields().api == client &&
         _scope.fields().token == token;
}

QCoro::Task<> ClientDecryptionPanel::_check(int generation) {
  if (_disposed || generation != _generation || !_active) co_return;
  QPointer<ClientDecryptionPanel> self(this);
  const std::shared_ptr<VantrellApi> client = _scope.fields().api;
  if (!client) {
    _checking = false;
    _info = PanelText{u"请先登录后检查预览权限。"_s, u"Sign in to check preview permission."_s};
    _render();
    co_return;
  }
  QString serial = _serial.trimmed();
  if (serial.isEmpty()) {
    // The folder's serial hint, found off the interface thread.
    auto scan = QtConcurrent::run([folder = _folder()] {
      SerialScan result;
      try {
        result.serial = scanSessionFolder(folder).serial;
      } catch (...) {
        result.failed = true;
      }
      return result;
    });
    const SerialScan found = co_await std::move(scan);
    if (!self || generation != _generation || _disposed || _scope.fields().api != client) co_return;
    if (found.failed) {
      _checking = false;
      _info = PanelText{u"预览权限检查失败，请重新检查。"_s, u"Could not check preview permission. Retry."_s};
      _render();
      co_return;
    }
    serial = found.serial.value_or(QString()).trimmed();
  }
  if (serial.isEmpty()) {
    _checking = false;
    _info = PanelText{u"未识别到设备序列号，请填写设备 SN。"_s,
                      u"Enter the device serial number to check preview permission."_s};
    _render();
    co_return;
  }

  ++_permissionChecks;
  std::optional<Json> answer;
  bool failed = false;
  try {
    auto call = client->appDecryptionPermission(serial);
    answer = co_await std::move(call);
  } catch (...) {
    failed = true;
  }
  if (!self || generation != _generation || _disposed || _scope.fields().api != client) co_return;
  _checking = false;
  if (failed || !answer) {
    _info = PanelText{u"预览权限检查失败，请重新检查。"_s, u"Could not check preview permission. Retry."_s};
    _render();
    co_return;
  }
  const std::optional<QString> sn = jsonString(*answer, "sn");
  const auto flag = [&](const char* key) {
    const auto found = answer->find(key);
    return found != answer->end() && found->is_boolean() && found->get<bool>();
  };
  _previewAllowed = flag("preview_allowed") && sn && !sn->isEmpty();
  _exportAllowed = flag("allowed");
  if (_previewAllowed) {
    _confirmedSerial = sn;
    _info.reset();
  } else {
    _info = PanelText{u"此设备暂不可预览，请检查设备状态及设备密钥。"_s,
                      u"Preview unavailable. Check device status and key."_s};
  }
  _render();
}

void ClientDecryptionPanel::startPreview() {
  _runPreview();
}

void ClientDecryptionPanel::startExport() {
  auto run = SharedResult<>::start(_runExport());
  const ExportCancelFlag cancel = _exportCancel;
  if (run.isDone() || !cancel) return;
  // Quitting stops the export and waits until its partial output is removed:
  // no plaintext is left behind and no export thread outlives the program.
  const int guard = _scope.addQuitGuard([cancel, run]() -> QCoro::Task<> {
    cancel->store(true);
    co_await run;
  });
  QPointer<AppScope> scope(&_scope);
  [](QPointer<AppScope> scope, int guard, SharedResult<> run) -> QCoro::Task<> {
    co_await run;
    if (scope) scope->removeQuitGuard(guard);
  }(scope, guard, run);
}

void ClientDecryptionPanel::cancelExport() {
  if (_exportCancel) _exportCancel->store(true);
}

void ClientDecryptionPanel::_setBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  if (!_disposed) Q_EMIT busyChanged(busy);
}

QCoro::Task<> ClientDecryptionPanel::_runPreview() {
  if (_disposed || _busy || !_previewAllowed || !_active) co_return;
  const bool plain = _plain;
  const std::shared_ptr<VantrellApi> client = _scope.fields().api;
  const QString token = _scope.fields().token;
  const std::optional<QString> serial = _confirmedSerial;
  if (!plain && (!client || !serial)) co_return;
  const int generation = _generation;
  const QString folder = _folder();
  QPointer<ClientDecryptionPanel> self(this);
  _setBusy(true);
  _previewStatus = PanelText{u"正在读取视频目录…"_s, u"Reading video folder…"_s};
  _error.reset();
  _render();

  std::shared_ptr<VideoPreviewSession> session;
  Failure failure;
  try {
    if (plain) {
      session = PlainPreviewSession::open(folder);
    } else {
      _previewStatus = PanelText{u"正在获取预览授权…"_s, u"Authorizing preview…"_s};
      _render();
      const QString envelope = EncryptedPreviewSession::envelopeBase64(folder);
      auto call = client->appPreviewTaskKey(*serial, envelope);
      QString key = co_await std::move(call);
      if (self && _current(generation, client, token)) {
        _previewStatus = PanelText{u"正在校验加密文件并准备解码…"_s,
                                   u"Validating encrypted files and preparing playback…"_s};
        _render();
        auto open = EncryptedPreviewSession::openWithTaskKey(folder, key);
        wipe(key);
        session = co_await std::move(open);
      }
      wipe(key);
    }
    if (session && self && _current(generation, client, token)) {
      _session = session;
      QPointer<QWidget> page;
      if (_opener)
        page = _opener(this, &_scope, session.get(), QDir(printablePath(folder)).dirName(), folder);
      auto closed = whenDestroyed(page);
      co_await std::move(closed);
    }
  } catch (const ApiException& error) {
    failure =
        error.statusCode == 403 ? Failure{Failure::refused, {}} : Failure{Failure::service, error.message};
  } catch (...) {
    failure = Failure{Failure::other, {}};
  }

  if (session) {
    auto closing = session->close();
    try {
      co_await std::move(closing);
    } catch (...) {
      // The session is dropped either way.
    }
  }
  if (!self) co_return;
  if (_session == session) _session.reset();
  session.reset();
  if (_current(generation, client, token)) {
    if (failure.kind == Failure::refused) {
      _error = PanelText{u"此设备暂不可预览，请检查设备状态"_s,
                         u"Device preview is unavailable. Check device status."_s};
      _previewAllowed = false;
    } else if (failure.kind == Failure::other) {
      _error = PanelText{u"无法打开预览，请检查视频文件、密钥和目录权限"_s,
                         u"Unable to open preview. Check videos, keys and folder permissions."_s};
    } else if (failure.kind == Failure::service) {
      _error = PanelText{failure.message, failure.message};
    }
  }
  _previewStatus.reset();
  _setBusy(false);
  _render();
}

QCoro::Task<> ClientDecryptionPanel::_runExport() {
  if (_disposed || _busy || !_exportAllowed || _plain || !_active) co_return;
  const std::shared_ptr<VantrellApi> client = _scope.fields().api;
  const QString token = _scope.fields().token;
  if (!client || !_confirmedSerial) co_return;
  const QString serial = *_confirmedSerial;
  const int generation = _generation;
  const QString folder = _folder();
  QPointer<ClientDecryptionPanel> self(this);
  _setBusy(true);
  _exporting = true;
  _exportProgress.reset();
  _error.reset();
  _exportedPath.reset();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  _exportCancel = cancel;
  _render();

  Failure failure;
  std::optional<QString> output;
  try {
    QString destination;
    if (_scope.pickFolder)
      destination =
          _scope.pickFolder(this, _scope.tr2(u"选择导出目录"_s, u"Choose export folder"_s), QDir::homePath());
    if (!destination.isEmpty() && self && _current(generation, client, token) && !cancel->load()) {
      auto fetch = client->appDecryptionPrivateKey(serial);
      QString privateKey = co_await std::move(fetch);
      if (self && _current(generation, client, token) && !cancel->load()) {
        _stopwatch.restart();
        _ticker.start();
        _render();
        ExportProgress onProgress = [self](double value) {
          if (!self || !self->_exporting) return;
          self->_exportProgress = value;
          self->_render();
        };
        auto run = decryptCaptureDirectory(std::move(onProgress), destination, std::move(privateKey), folder,
                                           cancel);
        wipe(privateKey);
        output = co_await std::move(run);
      }
      wipe(privateKey);
    }
  } catch (const ExportCancelled&) {
    // Stopped by the user or by the panel going away: nothing to report.
  } catch (const ApiException& error) {
    failure =
        error.statusCode == 403 ? Failure{Failure::refused, {}} : Failure{Failure::service, error.message};
  } catch (...) {
    failure = Failure{Failure::other, {}};
  }

  if (!self) co_return;
  if (output && generation == _generation && !_disposed) _exportedPath = *output;
  if (_current(generation, client, token)) {
    // Detailed export failures are not shown: the one generic line stands for them.
    if (failure.kind == Failure::refused) {
      _error = PanelText{u"当前账号无此设备的解密导出权限"_s,
                         u"Your account does not have decrypted export permission for this device."_s};
      _exportAllowed = false;
    } else if (failure.kind == Failure::other) {
      _error = PanelText{u"解密导出失败，请检查数据、密钥和输出目录权限"_s,
                         u"Export failed. Check source, key and output permissions."_s};
    } else if (failure.kind == Failure::service) {
      _error = PanelText{failure.message, failure.message};
    }
  }
  if (_exportCancel == cancel) _exportCancel.reset();
  _exporting = false;
  _exportProgress.reset();
  _stopwatch.invalidate();
  _ticker.stop();
  _setBusy(false);
  _render();
}

void ClientDecryptionPanel::dispose() {
  if (_disposed) return;
  _checkTimer.stop();
  _ticker.stop();
  ++_generation;
  _disposed = true;
  if (_exportCancel) _exportCancel->store(true);
  if (_session) {
    closeDetached(_session);
    _session.reset();
  }
}

std::optional<QString> ClientDecryptionPanel::_text(const std::optional<PanelText>& text) const {
  if (!text) return std::nullopt;
  return text->in(_scope.zh());
}

QString ClientDecryptionPanel::exportStatusText() const {
  const qint64 seconds = _stopwatch.isValid() ? _stopwatch.elapsed() / 1000 : 0;
  return exportStatusLine(_exportProgress, seconds, _scope.zh());
}

void ClientDecryptionPanel::_render() {
  if (_disposed) return;
  const bool zh = _scope.zh();
  setVisible(_shown || _busy || _error.has_value());

  _title->setText(tr2(zh, u"数据预览"_s, u"Data preview"_s));

  _refreshButton->setVisible(!_previewAllowed && !_busy && !_checking);
  setIconTooltip(_refreshButton, tr2(zh, u"重新检查预览权限"_s, u"Check preview permission again"_s));
  _refreshButton->setEnabled(_active);

  _exportButton->setVisible(_exportAllowed && !_plain && _scope.fields().role != u"org_admin"_s);
  setButtonText(_exportButton, tr2(zh, u"解密导出"_s, u"Export decrypted"_s));
  _exportButton->setIcon(glyphIcon(u"download"_s, Token::accent));
  _exportButton->setEnabled(_active && !_busy);

  QString main = tr2(zh, u"预览播放"_s, u"Preview videos"_s);
  if (_busy)
    main = _exporting ? tr2(zh, u"正在导出…"_s, u"Exporting…"_s) : tr2(zh, u"正在预览…"_s, u"Previewing…"_s);
  setButtonText(_previewButton, main);
  _previewButton->setIcon(glyphIcon(u"play_arrow"_s, Token::accent));
  _previewButton->setEnabled(_active && !_busy && _previewAllowed);

  const bool previewing = _busy && !_exporting;
  _previewRow->setVisible(previewing);
  const QString status =
      _previewStatus ? _previewStatus->in(zh) : tr2(zh, u"正在加载视频…"_s, u"Loading video…"_s);
  if (_previewText->text() != status) {
    _previewText->setText(status);
    announce(_previewText);
  }

  _exportRow->setVisible(_exporting);
  if (_exportProgress) {
    _exportBar->setRange(0, kProgressSteps);
    _exportBar->setValue(int(std::lround(std::clamp(*_exportProgress, 0.0, 1.0) * kProgressSteps)));
  } else {
    _exportBar->setRange(0, 0);
  }
  const QString line = exportStatusText();
  if (_exportText->text() != line) {
    _exportText->setText(line);
    announce(_exportText);
  }
  setButtonText(_cancelExportButton, tr2(zh, u"取消导出"_s, u"Cancel export"_s));
  _cancelExportButton->setEnabled(_exporting && _exportCancel && !_exportCancel->load());

  _exportedLabel->setVisible(_exportedPath.has_value());
  _exportedLabel->setText(_exportedPath ? tr2(zh, u"已导出至"_s, u"Exported to"_s) + u": "_s + *_exportedPath
                                        : QString());
  _exportedLabel->setAccessibleName(_exportedLabel->text());

  _checkRow->setVisible(_checking);
  _checkText->setText(tr2(zh, u"正在检查设备预览权限…"_s, u"Checking device preview permission…"_s));

  _infoLabel->setVisible(_info.has_value());
  _infoLabel->setText(_info ? _info->in(zh) : QString());
  _infoLabel->setAccessibleName(_infoLabel->text());
  _errorLabel->setVisible(_error.has_value());
  _errorLabel->setText(_error ? _error->in(zh) : QString());
  _errorLabel->setAccessibleName(_errorLabel->text());
}

}  // namespace vantrell::gui
