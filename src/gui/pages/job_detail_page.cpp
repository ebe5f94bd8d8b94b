/*
 * Shows one upload job as a full page: a title bar with the actions, an error line, and a
 * scrolling column with a progress card, a card of labelled details and the file list. The
 * constructor builds the widgets and wires them, and _render then fills them from the shared,
 * read-only job, calling _renderRows and _renderFiles on its way. Job and preference changes only
 * mark the page stale; the next render signal from the scope does the drawing, so several changes
 * in between cost one pass. Buttons never touch the job itself: they pass its id to AppState, and
 * the outcome comes back through the same update signals. Leaving the page goes through _close,
 * which sets _closing and emits closeRequested once.
 */
#include "pages/job_detail_page.h"

#include "app/app_scope.h"
#include "state/phone.h"
#include "theme/theme.h"
#include "views/queue_model.h"
#include "views/remove_job_dialog.h"
#include "views/status_chip.h"
#include "widgets/controls.h"
#include "widgets/elide.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// At most this high, the file list scrolls inside its card.
constexpr int kFileListHeight = 220;

constexpr int kBarSteps = 1000;

// Lets a long path or file name wrap after its separators instead of
// widening the page.
QString breakable(const QString& text) {
  // Each separator is followed by a zero-width space, which shows nothing but permits a line
  // break. "run_01/a.csv" has 12 characters and gets marks after the underscore, the slash and the
  // dot, so the result has 15. The extra eighth in the reservation is only an estimate; the string
  // grows if there are more separators.
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (const QChar ch : text) {
    out.append(ch);
    if (ch == u'/' || ch == u'\\' || ch == u'_' || ch == u'-' || ch == u'.') out.append(QChar(0x200B));
  }
  return out;
}

// The break marks are for wrapping only: text copied from a selectable label
// must be the real path. Installed once for the application; rewriting the
// clipboard emits its signal again, which then finds nothing to strip.
void stripBreakMarksFromCopies() {
  // The flag is raised only once an application object exists, so a call made too early does
  // nothing and a later one can still install the handlers.
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  QClipboard* clipboard = QGuiApplication::clipboard();
  const auto strip = [clipboard](QClipboard::Mode mode) {
    // Only what this program put there (another program's text is not ours to
    // rewrite); platforms that cannot tell the owner count a copy made while
    // this program is in front.
    const bool ours = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (!ours && QGuiApplication::applicationState() != Qt::ApplicationActive) return;
    const QString text = clipboard->text(mode);
    if (!text.contains(QChar(0x200B))) return;
    QString clean = text;
    clean.remove(QChar(0x200B));
    clipboard->setText(clean, mode);
  };
  // The handlers belong to the application, not to a page, so they keep working after the page
  // that installed them is gone. The lambda is copied into each connection because the local one
  // ends with this function.
  QObject::connect(clipboard, &QClipboard::dataChanged, qApp, [strip] { strip(QClipboard::Clipboard); });
  QObject::connect(clipboard, &QClipboard::selectionChanged, qApp, [strip] { strip(QClipboard::Selection); });
}

// The bar's own text is off because the percentages stand in separate labels beside it.
QProgressBar* makeBar(QWidget* parent, const QString& objectName) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(objectName);
  bar->setRange(0, kBarSteps);
  bar->setTextVisible(false);
  return bar;
}

// Takes a fraction from 0 to 1. NaN and infinity become 0 before the conversion, since clamp lets
// NaN through and lround has no defined result for it. 0.4567 gives 456.7 and so step 457; 1.2 is
// held at 1000.
void setBar(QProgressBar* bar, double fraction) {
  const double value = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  bar->setValue(static_cast<int>(std::lround(value * kBarSteps)));
}

// Style sheet rules that test a property are not applied again when the property changes, hence
// the repolish. It is costly enough to skip when the style is the same; a property that was never
// set reads as an empty string, so an empty style on a new label also returns early.
void setTextStyle(QLabel* label, const QString& style) {
  if (label->property("textStyle").toString() == style) return;
  label->setProperty("textStyle", style);
  Theme::repolish(label);
}

void setTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

// The job must not be null: the closing _render call reads it straight away. That call also needs
// the widgets built above it, so new ones that _render touches have to be created before it.
JobDetailPage::JobDetailPage(AppScope& scope, std::shared_ptr<const UploadJob> job, QWidget* parent)
    : QWidget(parent), _scope(scope), _job(std::move(job)) {
  setObjectName(u"jobDetailPage"_s);
  stripBreakMarksFromCopies();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Title bar: back, then the session id.
  auto* bar = new QWidget(this);
  bar->setObjectName(u"detailTitleBar"_s);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(space::s, space::s, space::l, space::s);
  barRow->setSpacing(space::xs);
  _back = makeIconButton(u"detailBackButton"_s, u"arrow_back"_s, bar);
  barRow->addWidget(_back);
  _title = makeLabel(u"section"_s, bar, u"detailTitle"_s);
  // An ignored width keeps a long session id from widening the bar. The label takes what the
  // buttons leave, and its own elided text cannot feed back into its size.
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Watching the label rather than the page also catches width changes that come from action
  // buttons being shown or hidden.
  _title->installEventFilter(this);
  barRow->addWidget(_title, 1);
  // The actions stay in view in the bar, whatever the length of the file list.
  auto* actions = new QHBoxLayout;
  actions->setSpacing(space::s);
  _pause = makeButton(u"detailPauseButton"_s, u"secondary"_s, bar);
  _resume = makeButton(u"detailResumeButton"_s, u"primary"_s, bar);
  _retry = makeButton(u"detailRetryButton"_s, u"primary"_s, bar);
  _remove = makeButton(u"detailRemoveButton"_s, u"secondary"_s, bar);
  for (QPushButton* button : {_pause, _resume, _retry, _remove}) actions->addWidget(button);
  barRow->addLayout(actions);
  column->addWidget(bar);
  // A failure reads at the top, in the error colour.
  _errorLine = makeLabel(u"error"_s, this, u"detailErrorLine"_s);
  _errorLine->setWordWrap(true);
  _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _errorLine->setContentsMargins(space::xl, 0, space::xl, space::s);
  column->addWidget(_errorLine);
  column->addWidget(makeDivider(this));

  _scroll = new QScrollArea(this);
  _scroll->setObjectName(u"detailScroll"_s);
  // The holder follows the width of the view, so long labels wrap; with the horizontal bar
  // switched off, anything wider would be cut off.
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Focus by Tab or click lets the keyboard scroll the page.
  _scroll->setFocusPolicy(Qt::StrongFocus);
  column->addWidget(_scroll, 1);

  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
  _content = new QWidget(holder);
  _content->setObjectName(u"detailContent"_s);
  _content->setMaximumWidth(space::contentMaxWidth);
  centre->addWidget(_content, 1);
  _scroll->setWidget(holder);

  auto* body = new QVBoxLayout(_content);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(space::m);

  // Progress card: status, notices, current file, speeds, overall progress.
  auto* progressCard = makeCard(_content, u"detailProgressCard"_s);
  auto* progress = new QVBoxLayout(progressCard);
  progress->setContentsMargins(space::l, space::l, space::l, space::l);
  progress->setSpacing(space::xs);
  auto* statusRow = new QHBoxLayout;
  _chip = new StatusChip(progressCard);
  _chip->setObjectName(u"detailStatusChip"_s);
  statusRow->addWidget(_chip);
  statusRow->addStretch(1);
  _fileIndex = makeLabel(u"secondary"_s, progressCard, u"detailFileIndex"_s);
  statusRow->addWidget(_fileIndex);
  progress->addLayout(statusRow);
  progress->addSpacing(space::s);

  _submittedNotice = new QFrame(progressCard);
  _submittedNotice->setObjectName(u"detailSubmittedNotice"_s);
  _submittedNotice->setProperty("alert", u"success"_s);
  auto* noticeRow = new QHBoxLayout(_submittedNotice);
  noticeRow->setContentsMargins(space::m, space::s, space::m, space::s);
  _submittedText = makeLabel(u"success"_s, _submittedNotice, u"detailSubmittedText"_s);
  _submittedText->setWordWrap(true);
  noticeRow->addWidget(_submittedText, 1);
  progress->addWidget(_submittedNotice);

  _waitingLine = makeLabel(u"warning"_s, progressCard, u"detailWaitingLine"_s);
  _waitingLine->setWordWrap(true);
  progress->addWidget(_waitingLine);

  _checkingLine = makeLabel(u"secondary"_s, progressCard, u"detailCheckingLine"_s);
  _checkingLine->setWordWrap(true);
  progress->addWidget(_checkingLine);

  _currentFileCaption = makeLabel(u"caption"_s, progressCard, u"detailCurrentFileCaption"_s);
  progress->addWidget(_currentFileCaption);
  _currentFileName = makeLabel(u"body"_s, progressCard, u"detailCurrentFileName"_s);
  _currentFileName->setWordWrap(true);
  _currentFileName->setFont(Theme::font(type::body, QFont::DemiBold));
  progress->addWidget(_currentFileName);
  progress->addSpacing(space::xs);
  _fileBar = makeBar(progressCard, u"detailFileBar"_s);
  progress->addWidget(_fileBar);
  _filePercent = makeLabel(u"caption"_s, progressCard, u"detailFilePercent"_s);
  progress->addWidget(_filePercent);
  _speedLine = makeLabel(u"secondary"_s, progressCard, u"detailSpeedLine"_s);
  progress->addWidget(_speedLine);
  progress->addSpacing(space::s);
  _progressText = makeLabel(u"body"_s, progressCard, u"detailProgressText"_s);
  progress->addWidget(_progressText);
  _overallBar = makeBar(progressCard, u"detailOverallBar"_s);
  progress->addWidget(_overallBar);
  body->addWidget(progressCard);

  // The job's rows: grey labels of one width, values that wrap.
  auto* rowsCard = makeCard(_content, u"detailRowsCard"_s);
  _rowsGrid = new QGridLayout(rowsCard);
  _rowsGrid->setContentsMargins(space::l, space::l, space::l, space::l);
  _rowsGrid->setHorizontalSpacing(space::l);
  _rowsGrid->setVerticalSpacing(space::s);
  _rowsGrid->setColumnStretch(1, 1);
  int gridRow = 0;
  // Fills the label and value pointers that _renderRows uses later. Object names are built from
  // the given stem: "detailSerial" yields "detailSerialLabel" and "detailSerialValue". The ignored
  // width on the value makes long text wrap within the stretching column instead of pushing the
  // page wider.
  auto addRow = [&](InfoRow& row, const QString& name) {
    row.label = makeLabel(u"secondary"_s, rowsCard, name + u"Label"_s);
    row.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row.value = makeLabel(u"body"_s, rowsCard, name + u"Value"_s);
    row.value->setWordWrap(true);
    row.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row.value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _rowsGrid->addWidget(row.label, gridRow, 0);
    _rowsGrid->addWidget(row.value, gridRow, 1);
    ++gridRow;
  };
  // The order of these calls is the order on screen. _renderRows finds each row through its
  // member, not its position, so its table must be kept in step when a row is added here.
  addRow(_labelRow, u"detailLabel"_s);
  addRow(_collectorRow, u"detailCollector"_s);
  addRow(_serialRow, u"detailSerial"_s);
  addRow(_operatorRow, u"detailOperator"_s);
  addRow(_folderRow, u"detailFolder"_s);
  addRow(_missingRow, u"detailMissing"_s);
  addRow(_statusRow, u"detailStatus"_s);
  _statusRow.value->setProperty("textStyle", u"warning"_s);
  body->addWidget(rowsCard);

  // Every file with its mark and percentage.
  _filesCard = makeCard(_content, u"detailFilesCard"_s);
  auto* files = new QVBoxLayout(_filesCard);
  files->setContentsMargins(space::l, space::l, space::l, space::l);
  files->setSpacing(space::xs);
  _filesHeading = makeLabel(u"section"_s, _filesCard, u"detailFilesHeading"_s);
  files->addWidget(_filesHeading);
  files->addSpacing(space::xs);
  // A long list scrolls in its own space, so the cards above stay in view.
  auto* fileScroll = new QScrollArea(_filesCard);
  fileScroll->setObjectName(u"detailFileScroll"_s);
  fileScroll->setWidgetResizable(true);
  fileScroll->setFrameShape(QFrame::NoFrame);
  fileScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fileScroll->setMaximumHeight(kFileListHeight);
  auto* fileHolder = new QWidget;
  _fileLines = new QVBoxLayout(fileHolder);
  // The right margin keeps the text clear of the vertical scroll bar.
  _fileLines->setContentsMargins(0, 0, space::m, 0);
  _fileLines->setSpacing(2);
  fileScroll->setWidget(fileHolder);
  files->addWidget(fileScroll);
  body->addWidget(_filesCard);

  // Takes up the spare height, so the cards stay at the top of a tall window.
  body->addStretch(1);

  connect(_back, &QPushButton::clicked, this, &JobDetailPage::_close);
  connect(_pause, &QPushButton::clicked, this, [this] { _scope.state().pauseJob(_job->id); });
  connect(_resume, &QPushButton::clicked, this, [this] { _scope.state().resumeJob(_job->id); });
  // Retry and Resume make the same request; they differ in wording and in the states that show
  // them.
  connect(_retry, &QPushButton::clicked, this, [this] { _scope.state().resumeJob(_job->id); });
  connect(_remove, &QPushButton::clicked, this, &JobDetailPage::requestRemove);
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
    auto* shortcut = new QShortcut(keys, this);
    // The shortcuts act only while the focus is on this page or one of its children, so they do
    // not take these keys from other parts of the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &JobDetailPage::_close);
  }
  // Focus runs from the back button through the actions in their visual order; hidden buttons are
  // passed over.
  setTabOrder(_back, _pause);
  setTabOrder(_pause, _resume);
  setTabOrder(_resume, _retry);
  setTabOrder(_retry, _remove);

  // Drawn again only when its job or the language changed since.
  const AppState& state = _scope.state();
  connect(&state, &AppState::jobsUpdated, this, [this](const QStringList& ids) {
    if (ids.contains(_job->id)) _stale = true;
  });
  connect(&state, &AppState::preferencesChanged, this, [this] { _stale = true; });
  // The flag is cleared before drawing, so a change reported during _render marks the page again
  // and is drawn on the next signal.
  connect(&_scope, &AppScope::render, this, [this] {
    if (std::exchange(_stale, false)) _render();
  });
  _render();
}

// The id is copied into the callback so the answer applies to the job the question was asked
// about. _closing is tested twice: here, so no dialog opens on a page that is leaving, and again
// on the answer, because the page may have been closed in the meantime.
void JobDetailPage::requestRemove() {
  if (_closing) return;
  const QString id = _job->id;
  askRemoveJob(this, this, [this, id] {
    // Only while this page still shows the job.
    if (_closing) return;
    _scope.state().removeJob(id);
    _close();
  });
}

void JobDetailPage::_close() {
  // The back button, both shortcuts and a confirmed removal end here, and the flag lets only the
  // first one emit. The page does not hide or delete itself; that is left to whoever receives the
  // signal.
  if (_closing) return;
  _closing = true;
  Q_EMIT closeRequested();
}

void JobDetailPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int margin = Theme::pageMargin(event->size().width());
  // The parent of _content is the holder inside the scroll area, whose layout carries the page
  // margins. The error line sits outside the scroll area and needs the same side margin set
  // separately, or it would no longer line up with the cards.
  if (auto* centre = _content->parentWidget()->layout())
    centre->setContentsMargins(margin, margin, margin, margin);
  _errorLine->setContentsMargins(margin, 0, margin, space::s);
}

bool JobDetailPage::eventFilter(QObject* watched, QEvent* event) {
  // The title is elided to the width the bar gives it.
  if (watched == _title && event->type() == QEvent::Resize) _updateTitle();
  return QWidget::eventFilter(watched, event);
}

void JobDetailPage::_updateTitle() {
  const QString title = _job->sessionId;
  // Before the first layout the label may have no width, so at least one pixel is passed on. The
  // text is cut from the full session id each time, not from what the label shows, so a wider bar
  // brings back the hidden middle.
  const int width = std::max(_title->width(), 1);
  setElidedText(_title, title, width, Qt::ElideMiddle);
}

void JobDetailPage::_render() {
  // Sets the complete state of the page on each call, including what is hidden, so it can run at
  // any time and in any job state. The wording is looked up here rather than in the constructor,
  // which is what makes a language change take effect.
  const UploadJob& job = *_job;
  const L10n t;
  const bool queued = job.status == JobStatusUi::queued;

  setIconTooltip(_back, tr("Back"));
  _updateTitle();

  _chip->setStatus(job.status, job.stageLabel());
  _fileIndex->setVisible(job.fileCount() > 1);
  if (job.fileCount() > 1)
    setTextIfChanged(_fileIndex, t.fileIndex(job.currentFileNumber(), job.fileCount()));

  _submittedNotice->setVisible(job.status == JobStatusUi::submitted);
  setTextIfChanged(_submittedText,
                   tr("Upload complete. You can close the app and view processing results on the website."));

  const bool waiting = job.status == JobStatusUi::waiting;
  _waitingLine->setVisible(waiting);
  if (waiting)
    setTextIfChanged(_waitingLine, t.waitingForService(job.secondsUntilRetry(_scope.state().now())));

  // Checking is a phase, not a status, so this line appears independently of the chip's status. It
  // reads as the stage label, the percentage and the name of the file being checked.
  const bool checking = job.phase == u"checking"_s;
  _checkingLine->setVisible(checking);
  if (checking)
    setTextIfChanged(_checkingLine, job.stageLabel() + u" "_s +
                                        QString::number(jobPercent(job.stageProgress())) + u"% · "_s +
                                        job.checkingFile);

  setTextIfChanged(_currentFileCaption, tr("Current file"));
  const LocalAsset* current = job.currentFile();
  // Without a current file a dash stands in for the name, so the line keeps its place.
  setTextIfChanged(_currentFileName, current ? breakable(current->filename) : u"—"_s);
  // A queued job gets empty bars, whatever progress it already carries.
  setBar(_fileBar, queued ? 0.0 : job.currentFileProgress());
  _fileBar->setAccessibleName(_currentFileCaption->text());
  setTextIfChanged(_filePercent, t.filePercent(jobPercent(job.currentFileProgress())));
  // Speeds only while data moves.
  _speedLine->setVisible(job.status == JobStatusUi::uploading);
  setTextIfChanged(_speedLine, t.speedLine(job.currentSpeed, job.averageSpeed));
  const QString progressWord = tr("Progress");
  // Only "%1" is replaced and the last percent sign stays as it is: 42 reads "Progress 42%".
  setTextIfChanged(_progressText, tr("Progress %1%").arg(jobPercent(job.progress)));
  setBar(_overallBar, queued ? 0.0 : job.progress);
  _overallBar->setAccessibleName(progressWord);

  _renderRows();
  _renderFiles();

  setButtonText(_pause, tr("Pause"));
  setButtonText(_resume, tr("Resume"));
  setButtonText(_retry, waiting ? tr("Retry now") : tr("Retry"));
  setButtonText(_remove, tr("Remove"));
  // Uploading offers Pause; waiting offers Pause and "Retry now"; paused and queued offer Resume;
  // failed offers Retry. Pause also needs a folder or at least one file in the job. Remove follows
  // isRemovable alone.
  _pause->setVisible((job.status == JobStatusUi::uploading || waiting) &&
                     (!job.folder.isEmpty() || !job.files.isEmpty()));
  _resume->setVisible(job.status == JobStatusUi::paused || job.status == JobStatusUi::queued);
  _retry->setVisible(job.status == JobStatusUi::failed || waiting);
  _remove->setVisible(isRemovable(job.status));

  const bool failed = job.status == JobStatusUi::failed;
  const QString error = job.error.value_or(QString());
  _errorLine->setVisible((failed || waiting) && !error.isEmpty());
  setTextIfChanged(_errorLine, error);
  // A failed job's bars turn to the error colour.
  for (QProgressBar* bar : {_fileBar, _overallBar}) {
    // An unset property and an empty tone compare equal, so a job that never failed causes no
    // repolish. When a failed job leaves that state, the tone goes back to empty and the normal
    // colour returns.
    if (bar->property("tone").toString() == (failed ? u"error"_s : QString())) continue;
    bar->setProperty("tone", failed ? u"error"_s : QString());
    Theme::repolish(bar);
  }
}

void JobDetailPage::_renderRows() {
  // Works in two passes: the first sets the texts and finds the widest label, the second gives
  // that width to every label. Hidden rows are measured too, so the value column does not shift
  // when "Missing" or "Status" appears. With labels of 40, 90 and 60 pixels, each becomes 90 plus
  // the small gap.
  const UploadJob& job = *_job;
  struct Entry {
    InfoRow* row;
    QString label;
    QString value;
    bool shown;
  };
  // The status row shows the error in any job state, while the line at the top of the page shows
  // it only for failed or waiting jobs.
  const QString error = job.error.value_or(QString());
  const Entry entries[] = {
      {&_labelRow, tr("Label"), job.labelTitle, true},
      {&_collectorRow, tr("Collector"), maskPhoneLike(job.collectorName), true},
      {&_serialRow, tr("Device serial"), job.serial, true},
      {&_operatorRow, tr("Uploaded by"), maskPhoneLike(job.operatorName), true},
      {&_folderRow, tr("Session folder"), breakable(job.shownFolder()), !job.folder.isEmpty()},
      {&_missingRow, tr("Missing"), job.missing.join(u", "_s), !job.missing.isEmpty()},
      {&_statusRow, tr("Status"), error, job.error.has_value() && !error.isEmpty()},
  };
  int labelWidth = 0;
  for (const Entry& entry : entries) {
    setTextIfChanged(entry.row->label, entry.label);
    setTextIfChanged(entry.row->value, entry.value);
    entry.row->value->setAccessibleName(entry.label);
    entry.row->label->setVisible(entry.shown);
    entry.row->value->setVisible(entry.shown);
    labelWidth = std::max(labelWidth, entry.row->label->fontMetrics().horizontalAdvance(entry.label));
  }
  // One width for every label of the language shown.
  for (const Entry& entry : entries) entry.row->label->setFixedWidth(labelWidth + space::xs);
}

void JobDetailPage::_renderFiles() {
  const UploadJob& job = *_job;
  _filesCard->setVisible(!job.files.isEmpty());
  // Lines from an earlier, longer list are kept while the card is hidden; the next call with files
  // trims them.
  if (job.files.isEmpty()) return;
  setTextIfChanged(_filesHeading, tr("Files (%1/%2)").arg(job.filesDone()).arg(job.fileCount()));

  // Labels are reused and the count is matched to the files, so that line i belongs to file i in
  // the loop below. Adding and removing happen at the end only, which keeps the number in each
  // object name equal to its index.
  while (_fileLabels.size() < job.files.size()) {
    auto* line = makeLabel(QString(), _filesCard, u"detailFileLine%1"_s.arg(_fileLabels.size()));
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _fileLines->addWidget(line);
    _fileLabels.append(line);
  }
  while (_fileLabels.size() > job.files.size()) delete _fileLabels.takeLast();

  const LocalAsset* current = job.currentFile();
  const QFont normal = Theme::font(type::body);
  const QFont strong = Theme::font(type::body, QFont::DemiBold);
  for (qsizetype i = 0; i < job.files.size(); ++i) {
    // This must stay a reference: the current file is recognised by its address, so a copy would
    // never match. The address also tells apart two files with the same name.
    const LocalAsset& file = job.files.at(i);
    QString mark = u"·"_s;
    QString style;
    bool emphasised = false;
    // Completion is tested first, so a finished file gets its tick even if it is still the current
    // one. A current file in a job that is not uploading keeps the plain dot.
    if (file.complete) {
      mark = u"✓"_s;
      style = u"success"_s;
    } else if (&file == current && job.status == JobStatusUi::uploading) {
      mark = u"▶"_s;
      style = u"link"_s;
      emphasised = true;
    }
    QLabel* line = _fileLabels.at(i);
    // The number shown starts at 1. The second file, being sent and at 40 percent, reads "▶  2.
    // scan.csv  40%".
    setTextIfChanged(line, mark + u"  "_s + QString::number(i + 1) + u". "_s + breakable(file.filename) +
                               u"  "_s + QString::number(filePercentOf(file)) + u"%"_s);
    setTextStyle(line, style);
    if (line->font().weight() != (emphasised ? QFont::DemiBold : QFont::Normal))
      line->setFont(emphasised ? strong : normal);
  }
}

void JobDetailPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Redraws at once instead of marking the page stale, so no text in the old language waits for
  // the next render signal.
  if (event->type() == QEvent::LanguageChange) _render();
}

}  // namespace vantrell::gui
