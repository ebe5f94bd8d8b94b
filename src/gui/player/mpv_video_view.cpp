#include "player/mpv_video_view.h"

#include "player/mpv_player.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace vantrell::gui {

namespace {

void* procAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return nullptr;
  return reinterpret_cast<void*>(context->getProcAddress(QByteArray(name)));
}

}  // namespace

MpvVideoView::MpvVideoView(MpvPlayer* player, QWidget* parent) : QOpenGLWidget(parent), _player(player) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (player) player->attachView(this);
}

MpvVideoView::~MpvVideoView() {
  releaseRenderer();
}

void MpvVideoView::releaseRenderer() {
  if (!_render) return;
  makeCurrent();
  mpv_render_context_set_update_callback(_render, nullptr, nullptr);
  mpv_render_context_free(_render);
  _render = nullptr;
  doneCurrent();
}

void MpvVideoView::initializeGL() {
  if (!_player || _player->isDisposed() || _render) return;
  mpv_opengl_init_params glInit{&procAddress, nullptr};
  int advanced = 0;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
      {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
      {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (mpv_render_context_create(&_render, _player->handle(), params) < 0) {
    _render = nullptr;
    return;
  }
  // Called from libmpv's threads: only post a repaint to ours.
  mpv_render_context_set_update_callback(
      _render,
      [](void* self) {
        QMetaObject::invokeMethod(static_cast<MpvVideoView*>(self), "_requestUpdate", Qt::QueuedConnection);
      },
      this);
}

void MpvVideoView::_requestUpdate() {
  if (!_render) return;
  if (mpv_render_context_update(_render) & MPV_RENDER_UPDATE_FRAME) update();
}

void MpvVideoView::paintGL() {
  QOpenGLFunctions* gl = context()->functions();
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  if (!_render) return;
  const qreal ratio = devicePixelRatioF();
  mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), static_cast<int>(width() * ratio),
                     static_cast<int>(height() * ratio), 0};
  int flipY = 1;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
      {MPV_RENDER_PARAM_FLIP_Y, &flipY},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(_render, params);
  ++_frames;
  Q_EMIT frameDrawn();
}

}  // namespace vantrell::gui
