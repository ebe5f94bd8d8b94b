/*
 * Builds the settings page once in the constructor and afterwards only refreshes it: texts,
 * visibility and enabled states are re-read from AppState by _render and its three partial
 * renders. A choice in a combo box goes to AppState, whose change signals bring the page back in
 * line, so the widgets follow the state and not the click. Sign-out runs as a coroutine, with
 * _signingOut blocking a second start until it has finished. Values that a user may want to copy
 * sit in Text, a read-only editor that sizes itself to its content. Setters compare before they
 * write where a rewrite would cost a restyle or a selection.
 */
#include "pages/settings_page.h"
#include "support/log_categories.h"

#include "app/app_scope.h"
#include "state/phone.h"
#include "support/support_log.h"
#include "theme/theme.h"
#include "vantrell/build_config.h"
#include "views/profile_editor.h"
#include "views/upload_limit_row.h"
#include "widgets/controls.h"

#include <mpv/client.h>
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

// Text that wraps anywhere (paths and account names have no spaces to break
// at), can be selected and copied, and is as tall as its text.
class SettingsPage::Text : public QTextEdit {
 public:
  // `keyboard` decides how the text is reached: true allows selecting with the keyboard and puts
  // the text in the tab order, false leaves it to the mouse, so that Tab passes it by.
  Text(int pixelSize, Token color, bool keyboard, QWidget* parent)
      : QTextEdit(parent), _pixelSize(pixelSize), _color(color) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping at the widget's width makes the height depend on the width, which is why every
    // resize has to measure again in _fit.
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(keyboard ? (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)
                                     : Qt::TextSelectableByMouse);
    setFocusPolicy(keyboard ? Qt::StrongFocus : Qt::ClickFocus);
    // Without this a text edit may keep the Tab key to itself, and keyboard users could not get
    // past the text.
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The document's default margin would indent the text against the label above it and add to
    // the height that _fit computes.
    document()->setDocumentMargin(0);
    _restyle();
    _fit();
  }

  void setText(const QString& text) {
    // Renders call this with unchanged text all the time; writing it again would reset the cursor
    // and drop the user's selection.
    if (toPlainText() == text) return;
    setPlainText(text);
    setAccessibleName(text);
    _fit();
  }
  QString text() const { return toPlainText(); }

  // The width is what the text would like to have, plus two spare pixels. The height is the one
  // _fit has already fixed, so a layout never asks for more or less than the text needs.
  QSize sizeHint() const override { return {qCeil(document()->idealWidth()) + 2, height()}; }
  QSize minimumSizeHint() const override { return {48, height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    // A new width wraps the lines differently. _fit may change the height and so cause another
    // resize, but that one finds the height already right and ends there.
    _fit();
  }
  void changeEvent(QEvent* event) override {
    QTextEdit::changeEvent(event);
    // Setting a style sheet raises StyleChange as well; the comparison in _restyle is what stops
    // this from going round for ever.
    if (event->type() == QEvent::StyleChange) _restyle();
  }

 private:
  // Lays the document out at the visible width and fixes the widget's height to the result.
  // Rounding up keeps the last line whole: a document 33.2 px high with no margins gives 34.
  void _fit() {
    document()->setTextWidth(viewport()->width());
    const QMargins m = contentsMargins();
    const int h = qCeil(document()->size().height()) + m.top() + m.bottom();
    if (h != height()) {
      setFixedHeight(h);
      // Tells the surrounding layout that the hints changed, as both of them return the current
      // height.
      updateGeometry();
    }
  }
  // Colours come from the theme in force, so the sheet is rebuilt when the
  // application's style changes.
  void _restyle() {
    // The colours are written into the sheet as values, so a sheet built under one theme does not
    // follow a switch to another by itself.
    const QString sheet =
        u"QTextEdit { background: transparent; border: none; padding: 0px; margin: 0px; min-height: 0px;"
        " color: %1; font-size: %2px; selection-background-color: %3; selection-color: %4; }"
        " QTextEdit:focus { background: %5; border: none; padding: 0px; }"_s.arg(
            Theme::color(_color).name(), QString::number(_pixelSize), Theme::color(Token::accent).name(),
            Theme::color(Token::onAccent).name(), Theme::color(Token::surface2).name());
    if (sheet != styleSheet()) setStyleSheet(sheet);
  }

  int _pixelSize;
  Token _color;
};

namespace {

// A Material glyph as a button icon, tinted with a theme colour.
QIcon glyphIcon(const QString& name, const QColor& color, int px = 18) {
  // Without the icon font the glyph's name would be drawn as letters or boxes; a null icon leaves
  // the button with its text alone.
  if (!Theme::hasIconFont()) return {};
  // The pixmap is allocated in device pixels but painted in logical ones: 18 px at a ratio of 2
  // gives a 36 x 36 pixmap that still takes up 18 x 18, so the glyph stays sharp.
  const qreal dpr = qApp->devicePixelRatio();
  QPixmap pixmap(QSize(px, px) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setFont(Theme::iconFont(px));
  painter.setPen(color);
  painter.drawText(QRect(0, 0, px, px), Qt::AlignCenter, Theme::icon(name));
  // Painting has to be finished before the pixmap is handed to the icon, since a pixmap must not
  // be copied while a painter is active on it.
  painter.end();
  return QIcon(pixmap);
}

// Falls back to a fixed code point when the theme returns nothing for the name, so the toggle is
// not left without a character.
QString glyph(const QString& name, char16_t fallback) {
  const QString code = Theme::icon(name);
  return code.isEmpty() ? QString(QChar(fallback)) : code;
}

// Wraps the sign-out so that a std::exception ends here and the task still completes normally;
// _signOut relies on that completion to release its _signingOut flag. It holds only the AppState
// pointer and not the page, which may be gone before it finishes.
QCoro::Task<> runLogout(AppState* state) {
  try {
    auto logout = state->logout();
    co_await std::move(logout);
  } catch (const std::exception& error) {
    // The session is already closed; only writing that down failed.
    qCWarning(lcSession) << "Sign-out could not be stored:" << error.what();
  }
}

}  // namespace

// Matches the role's exact identifier. Whatever is not one of the three listed, an empty role
// included, is shown as an organization operator, so a new role needs its own line here.
QString SettingsPage::roleName(const QString& role) {
  if (role == u"system_admin"_s) return tr("System administrator");
  if (role == u"admin"_s) return tr("Platform administrator");
  if (role == u"org_admin"_s) return tr("Organization administrator");
  return tr("Organization operator");
}

// Creates the widgets with object names but mostly without texts; the _render call at the end
// fills them in. That call must stay after the last widget is created, because it touches nearly
// all of them without checking for null.
SettingsPage::SettingsPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"settingsPage"_s);
  setProperty("surface", u"window"_s);
  setAttribute(Qt::WA_StyledBackground);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(u"settingsScroll"_s);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);

  auto* content = new QWidget(scroll);
  content->setObjectName(u"settingsContent"_s);
  auto* centre = new QHBoxLayout(content);
  centre->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
  auto* columnWidget = new QWidget(content);
  centre->addWidget(columnWidget, 1);
  scroll->setWidget(content);
  // The margins depend on the viewport's width, which can change without the page's own size
  // changing, so the viewport is what eventFilter watches.
  scroll->viewport()->installEventFilter(this);
  _viewport = scroll->viewport();
  _content = content;

  _column = new QVBoxLayout(columnWidget);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(space::s);

  _title = makeLabel(u"pageTitle"_s, columnWidget, u"settingsTitle"_s);
  _column->addWidget(_title);
  _column->addSpacing(space::s);

  // Jobs queued for a previous service: local information only.
  _history = makeCard(columnWidget, u"settingsHistory"_s);
  // The card has two parts: a header that stays visible and a body that _historyOpen folds away.
  // The page hides the whole card while there are no such jobs.
  auto* historyLayout = new QVBoxLayout(_history);
  historyLayout->setContentsMargins(space::l, space::m, space::s, space::m);
  historyLayout->setSpacing(space::s);
  auto* header = new QWidget(_history);
  header->setObjectName(u"settingsHistoryHeader"_s);
  header->setCursor(Qt::PointingHandCursor);
  // eventFilter recognises this widget by its object name, so the name set above and the one
  // compared there have to stay the same.
  header->installEventFilter(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(space::m);
  headerRow->addWidget(makeIconLabel(u"history"_s, 20, header), 0, Qt::AlignTop);
  auto* headerText = new QVBoxLayout();
  headerText->setSpacing(space::xs);
  _historyTitle = makeLabel(u"section"_s, header, u"settingsHistoryTitle"_s);
  _historyTitle->setWordWrap(true);
  _historySubtitle = makeLabel(u"caption"_s, header, u"settingsHistorySubtitle"_s);
  _historySubtitle->setWordWrap(true);
  headerText->addWidget(_historyTitle);
  headerText->addWidget(_historySubtitle);
  headerRow->addLayout(headerText, 1);
  _historyToggle = makeIconButton(u"settingsHistoryToggle"_s, u"expand_more"_s, header);
  headerRow->addWidget(_historyToggle, 0, Qt::AlignTop);
  historyLayout->addWidget(header);
  _historyBody = new QWidget(_history);
  _historyBody->setObjectName(u"settingsHistoryList"_s);
  _historyList = new QVBoxLayout(_historyBody);
  // Entries line up with the header's text, right of its icon.
  _historyList->setContentsMargins(24 + space::m, space::xs, space::s, 0);
  _historyList->setSpacing(space::s);
  historyLayout->addWidget(_historyBody);
  // Matches the initial false of _historyOpen; from here on _renderHistory keeps the two together.
  _historyBody->hide();
  _column->addWidget(_history);
  connect(_historyToggle, &QPushButton::clicked, this, [this] {
    _historyOpen = !_historyOpen;
    _render();
  });

  // Who is signed in.
  auto* accountCard = makeCard(columnWidget, u"settingsAccountCard"_s);
  auto* accountLayout = new QVBoxLayout(accountCard);
  accountLayout->setContentsMargins(space::l, space::l, space::l, space::l);
  accountLayout->setSpacing(space::m);
  _account = _makeRow(accountCard, accountLayout, u"settingsAccount"_s, u"person"_s);
  _phone = _makeRow(accountCard, accountLayout, u"settingsPhone"_s, u"phone"_s);
  _role = _makeRow(accountCard, accountLayout, u"settingsRole"_s, u"badge"_s);
  _organization = _makeRow(accountCard, accountLayout, u"settingsOrganization"_s, u"business"_s);
  // Created without an icon, because the tint depends on the theme; _render adds it and renews it
  // when the theme changes.
  _editProfile = makeButton(u"settingsEditProfileButton"_s, u"secondary"_s, accountCard);
  accountLayout->addWidget(_editProfile, 0, Qt::AlignLeft);
  _transferHint = new QFrame(accountCard);
  _transferHint->setObjectName(u"settingsTransferHint"_s);
  _transferHint->setProperty("alert", u"warning"_s);
  auto* hintRow = new QHBoxLayout(_transferHint);
  hintRow->setContentsMargins(space::m, space::s, space::m, space::s);
  _transferHintText = makeLabel(u"warning"_s, _transferHint, u"settingsTransferHintText"_s);
  _transferHintText->setWordWrap(true);
  hintRow->addWidget(_transferHintText, 1);
  accountLayout->addWidget(_transferHint);
  _column->addWidget(accountCard);
  connect(_editProfile, &QPushButton::clicked, this, &SettingsPage::openProfileEditor);

  // Version, appearance and language.
  auto* appCard = makeCard(columnWidget, u"settingsAppCard"_s);
  auto* appLayout = new QVBoxLayout(appCard);
  appLayout->setContentsMargins(space::l, space::l, space::l, space::l);
  appLayout->setSpacing(space::m);
  _version = _makeRow(appCard, appLayout, u"settingsVersion"_s, u"info"_s);
  appLayout->addWidget(makeDivider(appCard));

  // Builds one row of label and combo box and hands both back through the reference parameters, so
  // the members are set by the call. The buddy link ties the label to its combo box for shortcuts
  // and assistive tools.
  auto addChoice = [&](const QString& icon, const QString& name, QLabel*& label, QComboBox*& combo) {
    auto* row = new QHBoxLayout();
    row->setSpacing(space::m);
    row->addWidget(makeIconLabel(icon, 20, appCard));
    label = makeLabel(u"body"_s, appCard, name + u"Label"_s);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    combo = new QComboBox(appCard);
    combo->setObjectName(name + u"Combo"_s);
    combo->setMinimumWidth(180);
    combo->setCursor(Qt::PointingHandCursor);
    label->setBuddy(combo);
    row->addWidget(combo);
    appLayout->addLayout(row);
  };
  addChoice(u"brightness_auto"_s, u"settingsTheme"_s, _themeLabel, _theme);
  // The entries are added without text because their names are translated; _render names them by
  // position 0, 1 and 2. The order here must therefore match the order there, while the stored
  // ThemeMode is what gets read back.
  _theme->addItem(QString(), int(ThemeMode::system));
  _theme->addItem(QString(), int(ThemeMode::light));
  _theme->addItem(QString(), int(ThemeMode::dark));
  addChoice(u"translate"_s, u"settingsLanguage"_s, _languageLabel, _language);
  // Each language named in itself, whichever language is shown.
  _language->addItem(u"中文"_s, true);
  // The stored flag means "Chinese": true for entry 0, false for entry 1. _render selects by these
  // positions, so a new or moved entry has to be changed there too.
  _language->addItem(u"English"_s, false);
  // What a support request needs: the log folder and a summary to paste.
  appLayout->addWidget(makeDivider(appCard));
  auto* supportRow = new QHBoxLayout();
  supportRow->setSpacing(space::s);
  _openLogFolderButton = makeButton(u"settingsOpenLogFolderButton"_s, u"secondary"_s, appCard);
  _copyDiagnosticsButton = makeButton(u"settingsCopyDiagnosticsButton"_s, u"secondary"_s, appCard);
  supportRow->addWidget(_openLogFolderButton);
  supportRow->addWidget(_copyDiagnosticsButton);
  supportRow->addStretch(1);
  appLayout->addLayout(supportRow);
  connect(_openLogFolderButton, &QPushButton::clicked, this, &SettingsPage::_openLogFolder);
  connect(_copyDiagnosticsButton, &QPushButton::clicked, this, &SettingsPage::_copyDiagnostics);
  _column->addWidget(appCard);
  _column->addWidget(new UploadLimitRow(_scope.state(), columnWidget));
  // `activated` fires for a user's choice only, not when _render sets the index, so showing the
  // state never writes it back.
  connect(_theme, &QComboBox::activated, this, [this](int index) {
    const auto mode = static_cast<ThemeMode>(_theme->itemData(index).toInt());
    // Picking the entry that is already in force changes nothing and therefore starts no render.
    if (mode != _scope.fields().themeMode) _scope.state().setTheme(mode);
  });
  connect(_language, &QComboBox::activated, this, [this](int index) {
    const bool zh = _language->itemData(index).toBool();
    if (zh != _scope.zh()) _scope.state().setZh(zh);
  });

  _column->addSpacing(space::s);
  _signOutButton = makeButton(u"settingsSignOutButton"_s, u"danger"_s, columnWidget);
  _column->addWidget(_signOutButton, 0, Qt::AlignLeft);
  connect(_signOutButton, &QPushButton::clicked, this, &SettingsPage::_signOut);
  _column->addStretch(1);

  // Each concern re-reads only its own part: uploads change many times a
  // second and must not re-set the texts around them.
  AppState& state = _scope.state();
  // A change of language or theme touches texts all over the page, hence the full render here and
  // the partial ones below.
  connect(&state, &AppState::preferencesChanged, this, &SettingsPage::_render);
  // A new session changes the account texts, whether transfers block the sign-out, and which
  // parked jobs belong in the history.
  connect(&state, &AppState::sessionChanged, this, [this] {
    _renderAccount();
    _renderTransfers();
    _renderHistory();
  });
  // The history holds queues parked for another service or account: it moves
  // with the session and the service, never with the active queue.
  connect(&state, &AppState::jobsInserted, this, &SettingsPage::_renderTransfers);
  // Insertions, removals and updates all lead to the same question, whether anything is still
  // transferring, so a single cheap check serves the three signals.
  connect(&state, &AppState::jobsRemoved, this, &SettingsPage::_renderTransfers);
  connect(&state, &AppState::jobsUpdated, this, &SettingsPage::_renderTransfers);
  _render();
}

// Builds an icon with a caption above a selectable value and appends it to `into`. The returned
// struct holds plain pointers; the widgets belong to `parent` through Qt's object tree. From
// `name` come the object names, for example "settingsPhone" gives settingsPhoneRow,
// settingsPhoneTitle and settingsPhoneValue.
SettingsPage::InfoRow SettingsPage::_makeRow(QWidget* parent, QVBoxLayout* into, const QString& name,
                                             const QString& icon) {
  InfoRow row;
  row.row = new QWidget(parent);
  row.row->setObjectName(name + u"Row"_s);
  auto* layout = new QHBoxLayout(row.row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(space::m);
  row.icon = makeIconLabel(icon, 20, row.row);
  layout->addWidget(row.icon, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout();
  text->setSpacing(2);
  row.title = makeLabel(u"caption"_s, row.row, name + u"Title"_s);
  row.title->setWordWrap(true);
  // Created for the mouse only, so these values add no tab stops between the page's controls.
  row.value = new Text(type::body, Token::text, false, row.row);
  row.value->setObjectName(name + u"Value"_s);
  text->addWidget(row.title);
  text->addWidget(row.value);
  layout->addLayout(text, 1);
  into->addWidget(row.row);
  return row;
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed here: it goes on to the base class, and the scroll area still
  // handles it.
  if (watched == _viewport && event->type() == QEvent::Resize) _placeContent();
  // The whole history header opens and closes the list, not only its button.
  if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == u"settingsHistoryHeader"_s) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Going through the button's click keeps a single place that flips _historyOpen. Releases of
    // other mouse buttons on the header are swallowed without effect.
    if (mouse->button() == Qt::LeftButton) _historyToggle->click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SettingsPage::_placeContent() {
  // Page margins shrink on narrow windows; on wide ones the column stops at
  // the content width and stays centred.
  const int margin = Theme::pageMargin(width());
  // Half of the surplus goes to each side: a viewport 200 px wider than contentMaxWidth gets 100
  // on the left and on the right. When the viewport is narrower the half turns negative, and max()
  // falls back to the page margin.
  const int side = std::max(margin, (_viewport->width() - space::contentMaxWidth) / 2);
  _content->layout()->setContentsMargins(side, margin, side, margin);
}

void SettingsPage::openProfileEditor() {
  // _editor is a QPointer and the dialog deletes itself on close, so the pointer turns null by
  // then and the next call creates a new editor. While one is open it is brought to the front, and
  // no second one can appear.
  if (_editor) {
    _editor->raise();
    _editor->activateWindow();
    return;
  }
  _editor = new ProfileEditor(_scope, this);
  _editor->setAttribute(Qt::WA_DeleteOnClose);
  _editor->open();
}

void SettingsPage::_signOut() {
  // A sign-out is still under way; starting another would run two of them against the same state.
  if (_signingOut) return;
  // The button is disabled while transfers run; a click that slipped through
  // only refreshes the page, which shows why.
  if (_scope.state().hasActiveTransfers()) {
    _render();
    return;
  }
  // Set before the render, so that _renderTransfers disables the button for the whole time the
  // coroutine is running.
  _signingOut = true;
  _render();
  auto logout = runLogout(&_scope.state());
  // The page is the context object: if it is destroyed first, the callback is not run and cannot
  // touch a dead page.
  QCoro::connect(std::move(logout), this, [this] {
    _signingOut = false;
    _render();
  });
}

void SettingsPage::_openLogFolder() {
  // An empty path means there is no log folder to show; _render disables the button for the same
  // condition.
  const QString folder = supportLogFolder();
  if (folder.isEmpty()) return;
  // Before anything was logged the folder may not exist yet.
  QDir().mkpath(folder);
  // openUrl is a replaceable function that may be unset, and calling an empty one would throw.
  // Unset and failed both end in the message below, which names the folder so the user can find it
  // by hand.
  const bool opened = _scope.openUrl && _scope.openUrl(QUrl::fromLocalFile(folder));
  if (!opened) _scope.showMessage(tr("No file manager opened the log folder %1").arg(folder));
}

void SettingsPage::_copyDiagnostics() {
  DiagnosticsFacts facts;
  facts.program = u"vantrell_uploader"_s;
  facts.windowPlatform = QGuiApplication::platformName();
  // mpv packs its client API version into one number, major in the upper bits and minor in the
  // lower 16: 0x20003 becomes "2.3".
  const unsigned long api = mpv_client_api_version();
  facts.mpvVersion = u"client API %1.%2"_s.arg(api >> 16).arg(api & 0xffff);
  facts.serviceAddress = _scope.fields().server;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(diagnosticsText(facts));
  _scope.showMessage(tr("Diagnostics copied"));
}

// Catches style and language changes that come without a signal from AppState. Events that arrive
// while a render is running are skipped, so that a render cannot start another one inside itself.
void SettingsPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if ((event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) && !_rendering)
    _render();
}

// Brings the whole page in line with the current state and language. It can be called at any time
// and repeatedly, as it creates no widgets beyond the history entries.
void SettingsPage::_render() {
  _rendering = true;
  // Clears the flag however the function is left; if it stayed set, changeEvent would ignore later
  // theme and language changes.
  const auto done = qScopeGuard([this] { _rendering = false; });
  const AppStateFields& f = _scope.fields();

  _title->setText(tr("Settings"));
  _renderHistory();
  _renderAccount();

  setButtonText(_editProfile, tr("Edit profile"));
  const bool dark = Theme::isDark();
  // _iconsDark starts without a value and so differs from both true and false: the first render
  // always tints the icons, later ones only after a switch between light and dark.
  if (_iconsDark != dark) {
    _iconsDark = dark;
    _editProfile->setIcon(glyphIcon(u"edit"_s, Theme::color(Token::accent)));
    _signOutButton->setIcon(glyphIcon(u"logout"_s, Theme::color(Token::error)));
  }

  _transferHintText->setText(tr("Pause uploads and wait for transfers to stop before signing out."));

  _version.title->setText(tr("Version"));
  _version.value->setText(QString::fromLatin1(build::kAppVersion));

  _themeLabel->setText(tr("Appearance"));
  _theme->setAccessibleName(_themeLabel->text());
  _theme->setItemText(0, tr("System"));
  _theme->setItemText(1, tr("Light"));
  _theme->setItemText(2, tr("Dark"));
  // Looks the entry up by its stored ThemeMode and not by the enum's number, so the two need not
  // agree.
  const int themeIndex = _theme->findData(int(f.themeMode));
  if (_theme->currentIndex() != themeIndex) _theme->setCurrentIndex(themeIndex);

  _languageLabel->setText(tr("Language"));
  _language->setAccessibleName(_languageLabel->text());
  // The positions given to the two languages in the constructor.
  const int languageIndex = _scope.zh() ? 0 : 1;
  if (_language->currentIndex() != languageIndex) _language->setCurrentIndex(languageIndex);

  setButtonText(_openLogFolderButton, tr("Open log folder"));
  _openLogFolderButton->setEnabled(!supportLogFolder().isEmpty());
  setButtonText(_copyDiagnosticsButton, tr("Copy diagnostics"));

  setButtonText(_signOutButton, tr("Sign out"));
  _renderTransfers();
  // Disabled at 40 %, in its own colour, like every other control.
  QColor faded = Theme::color(Token::error);
  // An alpha of 0.4 comes out as 66 in hexadecimal, and HexArgb writes it in front of the colour,
  // as #66rrggbb, which is the order Qt style sheets expect.
  faded.setAlphaF(0.4f);
  const QString fadedName = faded.name(QColor::HexArgb);
  const QString signOutSheet = u"QPushButton:disabled { color: %1; border-color: %1; }"_s.arg(fadedName);
  // Assigning a sheet makes Qt restyle the button even when the text is the same, so it is set
  // only when the theme's colour has changed.
  if (_signOutButton->styleSheet() != signOutSheet) _signOutButton->setStyleSheet(signOutSheet);
}

// Rows that would only repeat another row are hidden; a missing account name shows as a dash and a
// missing organization as a sentence.
void SettingsPage::_renderAccount() {
  const AppStateFields& f = _scope.fields();
  const AppState& state = _scope.state();
  const QString dash = u"—"_s;

  const QString account = state.accountDisplay();
  _account.title->setText(tr("Account"));
  _account.value->setText(account.isEmpty() ? dash : account);

  const QString phone = state.phoneDisplay();
  // Someone who signs in with a phone number already sees it as the account, so the row appears
  // only when it adds something.
  _phone.row->setVisible(!phone.isEmpty() && phone != account);
  _phone.title->setText(tr("Phone"));
  _phone.value->setText(phone);

  // The role is this row's caption and the operator's name its value, so the role disappears
  // together with a name that is empty or the same as the username.
  _role.row->setVisible(!f.operatorName.isEmpty() && f.operatorName != f.username);
  _role.title->setText(roleName(f.role));
  _role.value->setText(maskPhoneLike(f.operatorName));

  _organization.title->setText(tr("Organization"));
  _organization.value->setText(f.organizationName.isEmpty() ? tr("No organization assigned")
                                                            : f.organizationName);
}

// Kept to two property changes, because it runs on every job signal. The button needs both
// conditions: no transfer running and no sign-out under way.
void SettingsPage::_renderTransfers() {
  const bool transfers = _scope.state().hasActiveTransfers();
  _transferHint->setVisible(transfers);
  _signOutButton->setEnabled(!transfers && !_signingOut);
}

// Updates the card in two stages: the header and the fold state each time, the entries only when
// their texts differ from _historyShown.
void SettingsPage::_renderHistory() {
  const JobList jobs = _scope.state().previousServiceJobs();
  _history->setVisible(!jobs.isEmpty());
  if (jobs.isEmpty()) {
    // With the remembered texts gone, the next non-empty list cannot compare equal and its entries
    // are built afresh.
    _historyShown.clear();
    return;
  }
  _historyTitle->setText(tr("Previous service history (local only)"));
  _historySubtitle->setText(
      tr("Not resumed on Quellmark. Create a new job and select its labels to upload again."));
  _historyToggle->setText(
      glyph(_historyOpen ? u"expand_less"_s : u"expand_more"_s, _historyOpen ? 0xe5ce : 0xe5cf));
  setIconTooltip(_historyToggle, _historyOpen ? tr("Collapse") : tr("Expand"));
  _historyBody->setVisible(_historyOpen);

  // Entries are rebuilt only when what they show changed: a rebuild would
  // drop a selection the user made in them. The texts themselves are
  // compared, so that a new language counts as a change.
  QStringList shown;
  // Each job becomes one string of three parts joined by the control character 0x1f, which serves
  // as a separator between them. A job with the upload ID 42 ends in "Previous remote ID: 42" in
  // English; one without an ID ends in a dash.
  for (const auto& job : jobs) {
    shown.append(job->sessionId + QChar(0x1f) + job->shownFolder() + QChar(0x1f) +
                 tr("Previous remote ID: %1").arg(job->uploadId ? QString::number(*job->uploadId) : u"—"_s));
  }
  if (shown == _historyShown) return;
  _historyShown = shown;
  // takeAt(0) returns null once the layout is empty, which ends the loop. The layout item and its
  // widget are separate objects, so both are deleted; dividers go the same way as entries.
  while (QLayoutItem* item = _historyList->takeAt(0)) {
    delete item->widget();  // at once: the new entries take the same names
    delete item;
  }
  for (int i = 0; i < jobs.size(); ++i) {
    const auto& job = jobs[i];
    // Dividers stand between entries only, so the first gets none above it.
    if (i > 0) _historyList->addWidget(makeDivider(_historyBody));
    auto* entry = new QWidget(_historyBody);
    entry->setObjectName(u"settingsHistoryEntry%1"_s.arg(i));
    auto* layout = new QVBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Unlike the account rows, these texts can be reached and selected with the keyboard.
    auto* title = new Text(type::body, Token::text, true, entry);
    title->setObjectName(u"settingsHistoryEntryTitle%1"_s.arg(i));
    title->setText(job->sessionId);
    auto* subtitle = new Text(type::small, Token::text2, true, entry);
    subtitle->setObjectName(u"settingsHistoryEntrySubtitle%1"_s.arg(i));
    // section(…, -1) takes the part after the last separator, the translated ID line built above,
    // so what is shown and what is compared cannot drift apart. `shown` and `jobs` have the same
    // length and order, which makes the shared index valid.
    subtitle->setText(job->shownFolder() + u'\n' + shown[i].section(QChar(0x1f), -1));
    layout->addWidget(title);
    layout->addWidget(subtitle);
    _historyList->addWidget(entry);
  }
}

}  // namespace vantrell::gui
