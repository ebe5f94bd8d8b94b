/*
 * Lays out the title bar, a stack of pages, the bottom navigation and a drop overlay, and moves
 * between four tabs. Buttons, shortcuts and the navigation bar go through _selectTab; a drop or a
 * created job sets the tab itself. These paths end in _render, which builds a missing page and
 * brings the widgets in line with _selectedTab. _droppedFolder and _panelGeneration feed the next
 * new job panel, so they must be set before _replaceNewJobPanel or _render runs.
 */
#include "app/home_shell.h"

#include "app/app_scope.h"
#include "app/nav_bar.h"
#include "capture/drop_paths.h"
#include "flows/batch_job_flow.h"
#include "pages/devices_page.h"
#include "pages/new_job_panel.h"
#include "pages/queue_page.h"
#include "pages/settings_page.h"
#include "theme/theme.h"
#include "util/local_url_path.h"
#include "widgets/brand_title.h"
#include "widgets/controls.h"
#include "widgets/elide.h"

#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// The New job tab: its heading above the panel, which is replaced whole when a
// new folder is dropped or a job was created.
class NewJobTab : public QWidget {
 public:
  explicit NewJobTab(QWidget* parent) : QWidget(parent) {
    setObjectName(u"newJobTab"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(space::xl, space::xl, space::xl, 0);
    layout->setSpacing(space::l);
    // Created without text; _renderTexts fills it in, at first and after a language change.
    heading = makeLabel(u"pageTitle"_s, this, u"newJobHeading"_s);
    layout->addWidget(heading);
    body = layout;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The heading starts where the panel's centred column starts.
    const int margin = Theme::pageMargin(width());
    // Width beyond contentMaxWidth is split evenly between the sides, and the page margin is the
    // least either side gets.
    const int side = std::max(margin, (width() - space::contentMaxWidth) / 2);
    body->setContentsMargins(side, margin, side, 0);
  }

 public:
  QLabel* heading = nullptr;
  QVBoxLayout* body = nullptr;
  NewJobPanel* panel = nullptr;
};

}  // namespace

HomeShell::HomeShell(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"homeShell"_s);
  setProperty("surface", u"window"_s);
  // A QWidget subclass paints its style sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Title bar.
  auto* bar = new QWidget(this);
  bar->setObjectName(u"titleBar"_s);
  bar->setProperty("surface", u"surface"_s);
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(space::titleBar);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(space::l, 0, space::s, 0);
  barRow->setSpacing(space::xs);
  _brand = new BrandTitle(bar, type::brand);
  _brand->setObjectName(u"brandTitle"_s);
  // The stretch gives the brand all spare width, which keeps the buttons at the right edge.
  barRow->addWidget(_brand, 1);
  _accountButton = makeButton(u"accountButton"_s, u"text"_s, bar);
  _accountButton->setFont(Theme::font(type::body));
  barRow->addWidget(_accountButton);
  _newJobButton = makeIconButton(u"newJobButton"_s, u"add_circle"_s, bar);
  barRow->addWidget(_newJobButton);
  column->addWidget(bar);
  column->addWidget(makeDivider(this));

  _pages = new QStackedWidget(this);
  _pages->setObjectName(u"homePages"_s);
  column->addWidget(_pages, 1);

  _nav = new NavBar(this);
  _nav->setObjectName(u"bottomNav"_s);
  column->addWidget(_nav);

  // The drop overlay lies over everything and never takes the pointer.
  _overlay = new QWidget(this);
  // The overlay is in no layout, so _showOverlay and resizeEvent have to set its geometry by hand.
  _overlay->setObjectName(u"dropOverlay"_s);
  _overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Alpha 153 of 255 is 60 percent black.
  _overlay->setStyleSheet(u"QWidget#dropOverlay { background: rgba(0,0,0,153); }"_s);
  _overlay->setAttribute(Qt::WA_StyledBackground);
  auto* overlayLayout = new QVBoxLayout(_overlay);
  auto* overlayCard = makeCard(_overlay, u"dropOverlayCard"_s);
  auto* cardLayout = new QHBoxLayout(overlayCard);
  cardLayout->setContentsMargins(space::xl, space::l, space::xl, space::l);
  cardLayout->setSpacing(space::m);
  auto* icon = makeIconLabel(u"drive_folder_upload"_s, 28, overlayCard);
  icon->setText(Theme::icon(u"folder_open"_s));
  cardLayout->addWidget(icon);
  _overlayText = makeLabel(u"section"_s, overlayCard, u"dropOverlayText"_s);
  cardLayout->addWidget(_overlayText);
  overlayLayout->addStretch();
  overlayLayout->addWidget(overlayCard, 0, Qt::AlignHCenter);
  overlayLayout->addStretch();
  _overlay->hide();

  connect(_accountButton, &QPushButton::clicked, this, [this] { _selectTab(settingsTab); });
  connect(_newJobButton, &QPushButton::clicked, this, [this] { _selectTab(newJobTab); });
  connect(_nav, &NavBar::selected, this, [this](int index) { _selectTab(index); });

  auto* newJob = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
  connect(newJob, &QShortcut::activated, this, [this] { _selectTab(newJobTab); });
  // Digit key codes are consecutive, so i = 2 gives Ctrl+3 and selects tab 2.
  for (int i = 0; i < 4; ++i) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + i)), this);
    connect(shortcut, &QShortcut::activated, this, [this, i] { _selectTab(i); });
  }

  _ensurePage(jobsTab);
  // Texts follow the language; the account button follows the session (and
  // the language and theme it is drawn in). Tabs move only when asked.
  AppState& state = _scope.state();
  connect(&state, &AppState::preferencesChanged, this, [this] {
    _renderTexts();
    _renderAccount();
  });
  connect(&state, &AppState::sessionChanged, this, &HomeShell::_renderAccount);
  _render();
}

QWidget* HomeShell::tabPage(int tab) const {
  // Null means either an index out of range or a tab whose page has not been built yet.
  return tab >= 0 && tab < 4 ? _tabPages[tab] : nullptr;
}

void HomeShell::_ensurePage(int tab) {
  // A page is built once and then kept, so it holds its state while other tabs are shown.
  if (_tabPages[tab]) return;
  QWidget* page = nullptr;
  switch (tab) {
    case jobsTab: {
      auto* queue = new QueuePage(_scope, _pages);
      connect(queue, &QueuePage::newJobRequested, this, [this] { _selectTab(newJobTab); });
      page = queue;
      break;
    }
    case newJobTab: {
      page = new NewJobTab(_pages);
      break;
    }
    case devicesTab:
      page = new DevicesPage(_scope, _pages);
      break;
    case settingsTab:
      page = new SettingsPage(_scope, _pages);
      break;
    default:
      return;
  }
  // Must be stored before _replaceNewJobPanel runs: that method looks the tab up here and returns
  // without making a panel when it finds null.
  _tabPages[tab] = page;
  _pages->addWidget(page);
  if (tab == newJobTab) _replaceNewJobPanel();
}

void HomeShell::_replaceNewJobPanel() {
  // The cast holds because _ensurePage puts nothing but a NewJobTab in this slot.
  auto* tab = static_cast<NewJobTab*>(_tabPages[newJobTab]);
  if (!tab) return;
  if (tab->panel) {
    tab->body->removeWidget(tab->panel);
    // Deletion is deferred because this can run from the panel's own created signal, through
    // _jobCreated; deleting at once would destroy the sender while it is still emitting.
    tab->panel->deleteLater();
  }
  tab->panel = new NewJobPanel(_scope, _droppedFolder, tab);
  // The counter goes up with each accepted drop and each created job, so a replacement carries a
  // different number from the panel before it.
  tab->panel->setProperty("generation", _panelGeneration);
  tab->body->addWidget(tab->panel, 1);
  connect(tab->panel, &NewJobPanel::created, this, &HomeShell::_jobCreated);
  tab->panel->setActive(_selectedTab == newJobTab);
}

void HomeShell::_selectTab(int index) {
  if (index < 0 || index > 3) return;
  _selectedTab = index;
  // A shortcut can change the tab in the middle of a drag; without this the overlay's drag state
  // would outlive the jobs page.
  _showOverlay(false);
  _visitedTabs.insert(index);
  _render();
}

void HomeShell::_dropOnHome(const QStringList& paths) {
  if (_selectedTab != jobsTab) return;
  // A card's folder, or several sessions: the review table of the new job tab.
  if (BatchJobFlow::isBatch(paths)) {
    _showOverlay(false);
    // Cleared so that the panel made for the batch does not start from a folder dropped earlier.
    _droppedFolder.reset();
    ++_panelGeneration;
    _selectedTab = newJobTab;
    _visitedTabs.insert(newJobTab);
    // An existing tab needs a fresh panel here. A tab not yet built gets its first one inside
    // _render, so either way just one panel is made.
    if (_tabPages[newJobTab]) _replaceNewJobPanel();
    _render();
    // Has to come after _render: on a first visit the tab and its panel do not exist before that
    // call.
    if (auto* tab = static_cast<NewJobTab*>(_tabPages[newJobTab]); tab && tab->panel)
      tab->panel->openBatch(paths);
    return;
  }
  const std::optional<QString> folder = droppedSessionFolder(paths);
  // Paths that give no session folder leave the tab and the current panel as they were.
  if (!folder) {
    _showOverlay(false);
    _scope.showMessage(tr("Drop a folder"));
    return;
  }
  _showOverlay(false);
  // Set before the panel is replaced or built, since the panel receives the folder in its
  // constructor.
  _droppedFolder = folder;
  ++_panelGeneration;
  _selectedTab = newJobTab;
  _visitedTabs.insert(newJobTab);
  if (_tabPages[newJobTab]) _replaceNewJobPanel();
  _render();
}

void HomeShell::_jobCreated() {
  // Set first, so that the replacement panel below is created inactive. With the folder cleared as
  // well, it starts without the one just used.
  _selectedTab = jobsTab;
  ++_panelGeneration;
  _droppedFolder.reset();
  if (_tabPages[newJobTab]) _replaceNewJobPanel();
  _render();
}

void HomeShell::_render() {
  // Comes first: the page must exist before it can become the current widget, and a new job tab
  // built here gets its heading from _renderTexts.
  _ensurePage(_selectedTab);
  _renderTexts();
  _renderAccount();
  _nav->setSelected(_selectedTab);
  if (auto* tab = static_cast<NewJobTab*>(_tabPages[newJobTab])) {
    if (tab->panel) tab->panel->setActive(_selectedTab == newJobTab);
  }
  _pages->setCurrentWidget(_tabPages[_selectedTab]);
  // Only the Jobs tab takes drops here; the new job panel has its own target.
  setAcceptDrops(_selectedTab == jobsTab);
}

void HomeShell::_renderTexts() {
  _brand->setTitle(tr("Vantrell Upload"));
  setIconTooltip(_newJobButton, tr("New job"));
  _nav->setLabels({tr("Jobs"), tr("New job"), tr("Devices"), tr("Settings")});
  _overlayText->setText(tr("Drop to create a job and identify the capture folder"));
  // The tab may not have been visited yet; its heading is then set by the _render call that builds
  // it.
  if (auto* tab = static_cast<NewJobTab*>(_tabPages[newJobTab])) tab->heading->setText(tr("New job"));
}

void HomeShell::_renderAccount() {
  const QString label = _scope.state().signedInLabel();
  _accountButton->setVisible(!label.isEmpty());
  if (label.isEmpty()) return;
  // Person icon, then the label elided to the width the window allows.
  const int maxWidth = window()->width() >= 600 ? 240 : 130;
  setElidedText(_accountButton, label, maxWidth - 48);
  _accountButton->setIcon(Theme::glyphIcon(u"person"_s, Theme::color(Token::accent), 18));
  // The visible text may be cut, so the tooltip and the accessible name carry the whole label.
  _accountButton->setToolTip(label);
  _accountButton->setAccessibleName(label);
  _accountButton->setMaximumWidth(maxWidth);
}

void HomeShell::_showOverlay(bool show) {
  _dragging = show;
  // Reads _selectedTab, so a request to show it on another tab leaves it hidden.
  _overlay->setVisible(show && _selectedTab == jobsTab);
  if (_overlay->isVisible()) {
    _overlay->setGeometry(rect());
    // Siblings are stacked in order of creation unless raised; this keeps the overlay above the
    // pages and both bars.
    _overlay->raise();
  }
}

void HomeShell::dragEnterEvent(QDragEnterEvent* event) {
  // Any URLs are let in at this point; whether they lead to a usable folder is decided on the
  // drop.
  if (_selectedTab != jobsTab || !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  _showOverlay(true);
}

void HomeShell::dragMoveEvent(QDragMoveEvent* event) {
  // Checked again on each move, because a shortcut may have switched tabs since the drag entered.
  if (_selectedTab != jobsTab) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void HomeShell::dragLeaveEvent(QDragLeaveEvent* event) {
  _showOverlay(false);
  QWidget::dragLeaveEvent(event);
}

// Qt sends no leave event after a drop, so hiding the overlay is left to _dropOnHome, which does
// it for a batch, a folder and a refused drop alike.
void HomeShell::dropEvent(QDropEvent* event) {
  const QStringList paths = droppedCorePaths(event->mimeData());
  event->acceptProposedAction();
  _dropOnHome(paths);
}

void HomeShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The account label is elided to what the window's width allows.
  _renderAccount();
  // A hidden overlay can keep its old size, since _showOverlay fits it again when it appears.
  if (_overlay->isVisible()) _overlay->setGeometry(rect());
}

void HomeShell::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The account icon is drawn in the theme's accent, which a system switch
  // between light and dark changes without any change of the state.
  if (event->type() == QEvent::StyleChange) _renderAccount();
  // A language change may also arrive through preferencesChanged; _renderTexts just sets current
  // texts, so running twice gives the same result.
  if (event->type() == QEvent::LanguageChange) _renderTexts();
}

}  // namespace vantrell::gui
