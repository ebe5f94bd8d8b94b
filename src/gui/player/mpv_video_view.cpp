/*
 * Shows the frames of one libmpv player in a Qt widget, by either of two routes picked once per
 * process. With a GPU, a child OpenGL widget owns the libmpv render context and creates it when Qt
 * initialises its GL; otherwise the view owns a software context from its constructor on. Either
 * way libmpv's callback posts _requestUpdate to the view's thread, which asks whether a frame is
 * due and queues a repaint through the shared batch, or takes the frame off-screen when the view
 * is hidden. A render context must be freed before its player, so releaseRenderer can be called
 * early and repeatedly.
 */
#include "player/mpv_video_view.h"

#include "player/mpv_player.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>
#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <utility>

namespace vantrell::gui {

namespace {

// Looks up GL functions for libmpv in whichever context is current on the calling thread. That
// holds in initializeGL, where Qt has made the surface's context current; with none current the
// lookup yields null.
void* procAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return nullptr;
  return reinterpret_cast<void*>(context->getProcAddress(QByteArray(name)));
}

// Views with a new frame wait here a few milliseconds so that the channels of
// one moment repaint together: the window is updated once for all of them
// rather than once per channel.
class FrameBatch : public QObject {
 public:
  static FrameBatch& instance() {
    static FrameBatch* batch = new FrameBatch(QCoreApplication::instance());
    return *batch;
  }

  // The first view starts the timer and later ones do not restart it, so a steady stream of frames
  // cannot push the repaint back: a view added 4 ms after the first waits about 2 ms more.
  void add(QWidget* view) {
    if (!_pending.contains(view)) _pending.append(view);
    if (!_timer.isActive()) _timer.start();
  }

 private:
  explicit FrameBatch(QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(kFrameBatchMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
      // The list is emptied before the loop, so a view added from here on belongs to the next
      // round. The QPointers turn null for views destroyed during the wait.
      const QList<QPointer<QWidget>> views = std::exchange(_pending, {});
      for (const QPointer<QWidget>& view : views)
        if (view) view->update();
    });
  }

  static constexpr int kFrameBatchMs = 6;
  QTimer _timer;
  QList<QPointer<QWidget>> _pending;
};

// Creates a throwaway context to read the driver's name, lower-cased so that "llvmpipe" matches
// however it is spelled. No usable context at all also means software. Needs the application
// object and its main thread, as QOffscreenSurface does.
MpvVideoView::Renderer probeRenderer() {
  QOpenGLContext context;
  QOffscreenSurface surface;
  surface.create();
  if (!context.create() || !context.makeCurrent(&surface)) return MpvVideoView::Renderer::software;
  const QByteArray name =
      QByteArray(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER))).toLower();
  context.doneCurrent();
  for (const char* cpu : {"llvmpipe", "softpipe", "software", "swrast", "lavapipe"})
    if (name.contains(cpu)) return MpvVideoView::Renderer::software;
  return MpvVideoView::Renderer::openGl;
}

}  // namespace

// The OpenGL path: libmpv renders into this widget's framebuffer.
class MpvGlSurface : public QOpenGLWidget {
 public:
  MpvGlSurface(MpvVideoView* view) : QOpenGLWidget(view), _view(view) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  ~MpvGlSurface() override { release(); }

  // Freeing the render context deletes GL objects, so this surface's context has to be current
  // meanwhile. The callback goes first because it carries a raw pointer to the view. A second call
  // finds null and returns.
  void release() {
    if (!_render) return;
    makeCurrent();
    mpv_render_context_set_update_callback(_render, nullptr, nullptr);
    mpv_render_context_free(_render);
    _render = nullptr;
    doneCurrent();
  }
  bool hasRenderer() const { return _render != nullptr; }
  mpv_render_context* render() const { return _render; }

 protected:
  // Qt calls this with the GL context current, before the first paint. If the player is gone by
  // then, or libmpv refuses, _render stays null, rendererReady is not sent and paintGL leaves the
  // surface black.
  void initializeGL() override {
    MpvPlayer* player = _view->_player;
    if (!player || player->isDisposed() || _render) return;
    mpv_opengl_init_params glInit{&procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&_render, player->handle(), params) < 0) {
      _render = nullptr;
      return;
    }
    // Called from libmpv's threads: only post a repaint to ours.
    mpv_render_context_set_update_callback(
        _render,
        [](void* self) {
          QMetaObject::invokeMethod(static_cast<MpvVideoView*>(self), "_requestUpdate", Qt::QueuedConnection);
        },
        _view);
    Q_EMIT _view->rendererReady();
  }

  void paintGL() override {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (!_render) return;
    const qreal ratio = devicePixelRatioF();
    // libmpv wants device pixels: a surface 640 wide at ratio 1.5 is rendered 960 wide.
    // QOpenGLWidget draws into a framebuffer object of its own, so its id is asked for here rather
    // than taken as 0.
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), static_cast<int>(width() * ratio),
                       static_cast<int>(height() * ratio), 0};
    // OpenGL counts rows from the bottom; without the flip the picture would stand on its head.
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(_render, params);
    _view->_frameDone();
  }

 private:
  MpvVideoView* _view;
  mpv_render_context* _render = nullptr;
};

MpvVideoView::Renderer MpvVideoView::renderer() {
  static const Renderer chosen = probeRenderer();
  return chosen;
}

MpvVideoView::MpvVideoView(MpvPlayer* player, QWidget* parent) : QWidget(parent), _player(player) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Attaching comes before either renderer exists, so the player already knows whom to tell to let
  // go.
  if (player) player->attachView(this);
  if (renderer() == Renderer::openGl) {
    _surface = new MpvGlSurface(this);
    return;
  }
  if (!player || player->isDisposed()) return;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (mpv_render_context_create(&_render, player->handle(), params) < 0) {
    _render = nullptr;
    return;
  }
  mpv_render_context_set_update_callback(
      _render,
      [](void* self) {
        QMetaObject::invokeMethod(static_cast<MpvVideoView*>(self), "_requestUpdate", Qt::QueuedConnection);
      },
      this);
  // Ready at once; announced after the creator had a chance to listen.
  QMetaObject::invokeMethod(this, &MpvVideoView::rendererReady, Qt::QueuedConnection);
}

// Runs while the child surface still exists, since QWidget deletes children later; the surface's
// own destructor then finds nothing left to free.
MpvVideoView::~MpvVideoView() {
  releaseRenderer();
}

bool MpvVideoView::hasRenderer() const {
  return _surface ? _surface->hasRenderer() : _render != nullptr;
}

void MpvVideoView::releaseRenderer() {
  if (_surface) _surface->release();
  if (!_render) return;
  mpv_render_context_set_update_callback(_render, nullptr, nullptr);
  mpv_render_context_free(_render);
  _render = nullptr;
}

QImage MpvVideoView::grabFrame() {
  if (_surface) return _surface->grabFramebuffer();
  return _image.copy();
}

// Runs on the view's thread. A call still queued when the renderer was released finds null and
// stops. An update without the frame flag needs no repaint.
void MpvVideoView::_requestUpdate() {
  mpv_render_context* render = _surface ? _surface->render() : _render;
  if (!render) return;
  if (!(mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME)) return;
  if (!isVisible()) {
    _consumeHidden();
    return;
  }
  if (_surface)
    FrameBatch::instance().add(_surface);
  else
    FrameBatch::instance().add(this);
}

void MpvVideoView::_consumeHidden() {
  // libmpv holds a player back until its frames are taken: a channel that is
  // not shown (another one is enlarged) still takes them, at a tiny size.
  if (_surface) {
    // Rendered outside paintGL, so the context must be made current by hand. The next visible
    // paint clears and redraws the framebuffer, and _frameDone is not called, so hidden frames
    // stay out of the count.
    if (!_surface->hasRenderer()) return;
    _surface->makeCurrent();
    mpv_opengl_fbo fbo{static_cast<int>(_surface->defaultFramebufferObject()), 16, 12, 0};
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(_surface->render(), params);
    _surface->doneCurrent();
    return;
  }
  if (!_render) return;
  QImage scratch(16, 12, QImage::Format_RGB32);
  int target[2] = {16, 12};
  char format[] = "bgr0";
  size_t stride = size_t(scratch.bytesPerLine());
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_SW_SIZE, target},    {MPV_RENDER_PARAM_SW_FORMAT, format},
      {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, scratch.bits()},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(_render, params);
}

void MpvVideoView::_frameDone() {
  ++_frames;
  Q_EMIT frameDrawn();
}

void MpvVideoView::resizeEvent(QResizeEvent*) {
  if (_surface) _surface->setGeometry(rect());
}

void MpvVideoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_surface) return;
  if (!_render) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  const qreal ratio = devicePixelRatioF();
  // At least one pixel each way, so a view of zero width still gets a valid image. The image is
  // kept between paints and replaced when the pixel size changes.
  const QSize size(std::max(1, int(width() * ratio)), std::max(1, int(height() * ratio)));
  if (_image.size() != size) {
    _image = QImage(size, QImage::Format_RGB32);
    _image.fill(Qt::black);
  }
  int target[2] = {size.width(), size.height()};
  char format[] = "bgr0";  // QImage::Format_RGB32 in memory on little-endian machines
  size_t stride = size_t(_image.bytesPerLine());
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_SW_SIZE, target},    {MPV_RENDER_PARAM_SW_FORMAT, format},
      {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, _image.bits()},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (mpv_render_context_render(_render, params) >= 0) {
    // Set after rendering so that drawImage scales back to widget units: 960 image pixels at ratio
    // 1.5 cover 640.
    _image.setDevicePixelRatio(ratio);
    painter.drawImage(QPoint(0, 0), _image);
    _frameDone();
  } else {
    painter.fillRect(rect(), Qt::black);
  }
}

}  // namespace vantrell::gui
