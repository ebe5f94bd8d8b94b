/*
 * Restores the saved state in a coroutine and shows how that goes. The constructor only builds the
 * widgets; a caller starts the work with _restore, and the retry button calls the same method.
 * runRestore turns a thrown exception into false, so the continuation has just two outcomes: emit
 * ready, or show the failure. _render derives text, progress bar and button from _failed alone.
 */
#include "app/startup_view.h"

#include "state/app_state.h"
#include "theme/theme.h"
#include "util/errors.h"
#include "widgets/brand_title.h"
#include "widgets/controls.h"

#include <qcoro/qcorotask.h>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

constexpr int kTextWidth = 360;

// The coroutine keeps a bare pointer across the await, so the AppState has to outlive it.
QCoro::Task<bool> runRestore(AppState* state) {
  bool ok = false;
  try {
    auto restore = state->restore();
    // An exception thrown inside the restore surfaces at this await, which is why it sits within
    // the try block.
    co_await std::move(restore);
    ok = true;
  } catch (const std::exception& error) {
    // The one line a user or a log collector sees when startup fails.
    std::fprintf(stderr, "Vantrell startup failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Vantrell startup failed: unknown error\n");
  }
  co_return ok;
}

}  // namespace

StartupView::StartupView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
  setObjectName(u"startupView"_s);
  setProperty("surface", u"window"_s);
  setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(this);
  outer->addStretch();
  auto* column = new QVBoxLayout();
  column->setSpacing(space::l);
  _brand = new BrandTitle(this, type::brand + 6);
  _brand->setObjectName(u"startupBrand"_s);
  column->addWidget(_brand, 0, Qt::AlignHCenter);
  _progress = new QProgressBar(this);
  _progress->setObjectName(u"startupProgress"_s);
  // An empty range makes the bar a busy indicator, as the restore reports no amount of progress.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedWidth(240);
  column->addWidget(_progress, 0, Qt::AlignHCenter);
  _text = makeLabel(u"secondary"_s, this, u"startupText"_s);
  _text->setAlignment(Qt::AlignCenter);
  _text->setWordWrap(true);
  // A column of fixed width: the wrapped lines get the height they need in either language.
  _text->setFixedWidth(kTextWidth);
  column->addWidget(_text, 0, Qt::AlignHCenter);
  _retry = makeButton(u"startupRetry"_s, u"primary"_s, this);
  column->addWidget(_retry, 0, Qt::AlignHCenter);
  outer->addLayout(column);
  outer->addStretch();
  connect(_retry, &QPushButton::clicked, this, &StartupView::_restore);
  _render();
}

void StartupView::_restore() {
  // A second call during a running restore is dropped, so two restores never overlap from this
  // view.
  if (_running) return;
  _running = true;
  _failed = false;
  _render();
  auto restore = runRestore(&_state);
  // Passing this as context means the callback is not run if the view is destroyed first.
  QCoro::connect(std::move(restore), this, [this](bool ok) {
    _running = false;
    if (ok) {
      _ready = true;
      Q_EMIT ready();
    } else {
      _failed = true;
      _render();
    }
  });
}

void StartupView::_render() {
  _brand->setTitle(tr("Vantrell Upload"));
  _progress->setVisible(!_failed);
  _text->setText(_failed ? tr("Startup did not complete. Please retry.")
                         : tr("Loading local settings and restoring your session…"));
  _text->setProperty("textStyle", _failed ? u"error"_s : u"secondary"_s);
  // A changed dynamic property does not restyle a widget by itself; the style has to be applied
  // again.
  Theme::repolish(_text);
  // Comes after the text and style are set, as both affect the wrapped height. heightForWidth can
  // return -1, which the lower bound turns into 0.
  _text->setMinimumHeight(std::max(_text->heightForWidth(kTextWidth), 0));
  _retry->setVisible(_failed);
  setButtonText(_retry, tr("Retry startup"));
}

void StartupView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) _render();
}

}  // namespace vantrell::gui
