/*
 * Lets the user collect folders from several directories and hands back their core paths. Each
 * move goes through openFolder, which reads the children, refills the list and ends in
 * _renderState; that method derives the messages, the counter and the Choose button from the
 * flags, the list and _chosen. Ticks are kept in _chosen, not in the list items, so they outlive
 * every refill, and _filling stops a refill from being taken for user input. Key presses on the
 * list and the path field pass through eventFilter before the widgets see them.
 */
#include "views/several_folders_dialog.h"

#include "flows/batch_job_flow.h"
#include "theme/theme.h"
#include "util/native_path.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Item data slot for the core path. The item's text is only a printable last name, so code that
// needs the folder itself must read this role.
constexpr int kPathRole = Qt::UserRole + 1;

// The last name of a core path as people know it.
QString shownName(const QString& corePath) {
  // For a core path printed as "/data/run1" this gives "run1".
  return QDir(printablePath(corePath)).dirName();
}

// The keypad flag is masked out because Qt sets it for the keypad's Enter; other modifiers still
// count, so Shift+Enter is not plain.
bool plainKey(const QKeyEvent* key, Qt::Key code) {
  return key->key() == code && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

SeveralFoldersDialog::SeveralFoldersDialog(QWidget* parent, const QString& title, const QString& start)
    : Dialog(parent) {
  setObjectName(u"severalFoldersDialog"_s);
  setTitle(title);
  setCardWidth(560);

  _hint = makeLabel(u"secondary"_s, card(), u"severalFoldersHint"_s);
  _hint->setWordWrap(true);
  body()->addWidget(_hint);

  auto* pathRow = new QHBoxLayout;
  pathRow->setContentsMargins(0, 0, 0, 0);
  pathRow->setSpacing(space::s);
  _upButton = makeIconButton(u"severalFoldersUpButton"_s, u"arrow_upward"_s, card());
  pathRow->addWidget(_upButton);
  _path = new QLineEdit(card());
  _path->setObjectName(u"severalFoldersPath"_s);
  _path->setProperty("variant", u"outlined"_s);
  pathRow->addWidget(_path, 1);
  body()->addLayout(pathRow);

  _list = new QListWidget(card());
  _list->setObjectName(u"severalFoldersList"_s);
  _list->setProperty("checkList", true);
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->setUniformItemSizes(true);
  _list->setMinimumHeight(200);
  auto* listCard = makeCard(card(), u"severalFoldersListCard"_s);
  auto* listLayout = new QVBoxLayout(listCard);
  listLayout->setContentsMargins(space::xs, space::xs, space::xs, space::xs);
  listLayout->addWidget(_list);
  body()->addWidget(listCard, 1);

  auto* stateRow = new QHBoxLayout;
  stateRow->setContentsMargins(0, 0, 0, 0);
  stateRow->setSpacing(space::s);
  _status = makeLabel(u"secondary"_s, card(), u"severalFoldersStatus"_s);
  _status->setWordWrap(true);
  stateRow->addWidget(_status, 1);
  _error = makeLabel(u"error"_s, card(), u"severalFoldersError"_s);
  _error->setWordWrap(true);
  // The message quotes what the user typed, so it must stay plain text; with automatic detection a
  // path that looks like markup would be rendered as such.
  _error->setTextFormat(Qt::PlainText);
  stateRow->addWidget(_error, 1);
  _count = makeLabel(u"body"_s, card(), u"severalFoldersCount"_s);
  stateRow->addWidget(_count, 0, Qt::AlignRight | Qt::AlignVCenter);
  body()->addLayout(stateRow);

  _cancel = addCancelButton(u"severalFoldersCancelButton"_s);
  _choose = addPrimaryButton(u"severalFoldersChooseButton"_s);
  _choose->setDefault(true);

  // Choose is also disabled while nothing is ticked; the test here keeps an accepted dialog from
  // returning an empty list, which callers read as cancelled.
  connect(_choose, &QPushButton::clicked, this, [this] {
    if (!_chosen.isEmpty()) accept();
  });
  connect(_upButton, &QPushButton::clicked, this, &SeveralFoldersDialog::_up);
  connect(_list, &QListWidget::itemChanged, this, &SeveralFoldersDialog::_ticked);
  connect(_list, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { openFolder(item->data(kPathRole).toString()); });
  _list->installEventFilter(this);
  _path->installEventFilter(this);

  setTabOrder(_list, _path);
  setTabOrder(_path, _upButton);
  setTabOrder(_upButton, _cancel);
  setTabOrder(_cancel, _choose);

  // This ends in _renderState, which touches the labels, the list and the buttons, so it has to
  // follow their creation. openFolder comes last because it fills the finished list.
  _retranslate();
  openFolder(!start.isEmpty() && QFileInfo(start).isDir() ? start : QDir::homePath());
}

// No value from subfoldersOf marks the folder as unreadable, while an empty list means it has no
// subfolders. _folder and the path field change in both cases, so after a failure the user sees
// which place failed and can still go up from it.
void SeveralFoldersDialog::openFolder(const QString& corePath) {
  const std::optional<QStringList> children = BatchJobFlow::subfoldersOf(corePath);
  _folder = corePath;
  _unreadable = !children.has_value();
  _typedMissing = false;
  _path->setText(QDir::toNativeSeparators(printablePath(corePath)));

  std::vector<std::pair<QString, QString>> entries;  // shown name, core path
  for (const QString& child : children.value_or(QStringList())) entries.emplace_back(shownName(child), child);
  // Names sort by the user's locale. Equal names fall back to the core path, which gives a fixed
  // order to folders whose printed names look the same.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const int order = QString::localeAwareCompare(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  // The items already belong to the list when their data is set, so each setter emits itemChanged.
  // Without this flag, setting the path of a ticked folder would run _ticked while the item still
  // has no check state, read that as unticked and drop the folder from _chosen before the line
  // that restores its tick.
  _filling = true;
  _list->clear();
  const QIcon icon = glyphIcon(u"folder"_s, Token::text2);
  for (const auto& [name, path] : entries) {
    auto* item = new QListWidgetItem(icon, name, _list);
    item->setData(kPathRole, path);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(_chosen.contains(path) ? Qt::Checked : Qt::Unchecked);
  }
  _filling = false;
  // Gives Enter and the arrows a row to work on at once.
  if (_list->count() > 0) _list->setCurrentRow(0);
  _upButton->setEnabled(absoluteNativePath(nativeFromCorePath(corePath)) != "/");
  _renderState();
}

// Works on native bytes, not on the printed path, so names that are not UTF-8 survive the step up.
void SeveralFoldersDialog::_up() {
  const QByteArray native = absoluteNativePath(nativeFromCorePath(_folder));
  if (native == "/") return;
  // Cuts at the last slash but keeps at least one byte: "/data/run1" has it at 5 and gives
  // "/data"; "/data" has it at 0, raised to 1, and gives "/".
  const std::optional<QString> parent =
      corePathFromNative(native.left(std::max<qsizetype>(native.lastIndexOf('/'), 1)));
  // The parent has no core path, so _folder and the list stay as they are and only the error
  // appears.
  if (!parent) {
    _unreadable = true;
    _renderState();
    return;
  }
  openFolder(*parent);
  // The folder just left stays current, so the arrows go on from there.
  for (int row = 0; row < _list->count(); ++row) {
    // If no row matches, the first row chosen by openFolder stays current.
    if (nativeFromCorePath(_list->item(row)->data(kPathRole).toString()) == native) {
      _list->setCurrentRow(row);
      break;
    }
  }
}

void SeveralFoldersDialog::_openCurrent() {
  if (QListWidgetItem* item = _list->currentItem()) openFolder(item->data(kPathRole).toString());
}

// Unchanged text returns early, so Enter on a printed name never has to be parsed back into a
// path. A missing or empty path only raises the message; the shown folder, its list and the ticks
// remain.
void SeveralFoldersDialog::_goToTyped() {
  const QString typed = QDir::fromNativeSeparators(_path->text().trimmed());
  if (typed == printablePath(_folder)) return;
  const QFileInfo info(typed);
  if (typed.isEmpty() || !info.isDir()) {
    _typedMissing = true;
    _renderState();
    return;
  }
  // Makes the path absolute and resolves dots before it becomes _folder: "/data/a/../b" opens as
  // "/data/b".
  openFolder(QDir::cleanPath(info.absoluteFilePath()));
  _list->setFocus();
}

// New ticks go to the end, which keeps chosen() in tick order: tick A, tick B, untick A, tick A
// again gives B, A.
void SeveralFoldersDialog::_ticked(QListWidgetItem* item) {
  if (_filling) return;
  const QString path = item->data(kPathRole).toString();
  if (item->checkState() == Qt::Checked) {
    if (!_chosen.contains(path)) _chosen.append(path);
  } else {
    _chosen.removeAll(path);
  }
  _renderState();
}

// With a parent, Dialog also filters the whole application while shown, so events of unrelated
// widgets arrive here too and `watched` must be checked. Returning true ends delivery; otherwise
// Enter could travel on to QDialog and press the default Choose button.
bool SeveralFoldersDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == _list || watched == _path)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = plainKey(key, Qt::Key_Return) || plainKey(key, Qt::Key_Enter);
    // Enter moves between places here; it never answers the dialog.
    if (watched == _path && enter) {
      _goToTyped();
      return true;
    }
    if (watched == _list) {
      if (enter) {
        _openCurrent();
        return true;
      }
      // Backspace goes up from the list only; in the path field it must still delete text.
      if (plainKey(key, Qt::Key_Backspace) ||
          (key->key() == Qt::Key_Up && key->modifiers() == Qt::AltModifier)) {
        _up();
        return true;
      }
    }
  }
  return Dialog::eventFilter(watched, event);
}

// The base class may give focus to the first control in the tab chain, so the list takes it
// afterwards and the keys named in the hint work from the start.
void SeveralFoldersDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  _list->setFocus();
}

void SeveralFoldersDialog::changeEvent(QEvent* event) {
  Dialog::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) _retranslate();
}

// Called once from the constructor and again on each language change. The state texts are
// translated as well, hence the _renderState at the end.
void SeveralFoldersDialog::_retranslate() {
  _hint->setText(
      tr("Tick every session folder to add; ticks stay when you open other folders. Space ticks, Enter "
         "opens a folder, Backspace goes up."));
  setIconTooltip(_upButton, tr("Up one folder"));
  _path->setAccessibleName(tr("Folder path"));
  _list->setAccessibleName(tr("Folders"));
  setButtonText(_cancel, tr("Cancel"));
  setButtonText(_choose, tr("Choose"));
  _renderState();
}

// The status and the error are never visible together. A mistyped path wins over an unreadable
// folder in the wording, since it is the user's latest step.
void SeveralFoldersDialog::_renderState() {
  _status->setVisible(!_unreadable && !_typedMissing && _list->count() == 0);
  _status->setText(tr("No folders here"));
  _error->setVisible(_unreadable || _typedMissing);
  _error->setText(_typedMissing ? tr("No such folder: %1").arg(_path->text().trimmed())
                                : tr("This folder cannot be read. Check the path and permissions."));
  _count->setText(tr("Chosen: %1").arg(_chosen.size()));
  _choose->setEnabled(!_chosen.isEmpty());
}

// Blocks until the dialog is answered. Cancelling drops the ticks, and the list is returned by
// value because the dialog ends with this function.
QStringList chooseSeveralFolders(QWidget* parent, const QString& title, const QString& start) {
  SeveralFoldersDialog dialog(parent, title, start);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.chosen();
}

}  // namespace vantrell::gui
