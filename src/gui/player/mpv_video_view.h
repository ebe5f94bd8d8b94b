#pragma once

#include <QOpenGLWidget>
#include <QPointer>

struct mpv_render_context;

namespace vantrell::gui {

class MpvPlayer;

// Draws one player's frames through libmpv's OpenGL render API: letterboxed on
// black, centred, no controls or subtitles of its own.
class MpvVideoView : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit MpvVideoView(MpvPlayer* player, QWidget* parent = nullptr);
  ~MpvVideoView() override;

  // Frees the render context (with the GL context current). Called by the
  // player before it is destroyed, or by this view when it goes first.
  void releaseRenderer();
  bool hasRenderer() const { return _render != nullptr; }
  // Frames drawn so far.
  int framesDrawn() const { return _frames; }

 Q_SIGNALS:
  void frameDrawn();

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  Q_INVOKABLE void _requestUpdate();

  QPointer<MpvPlayer> _player;
  mpv_render_context* _render = nullptr;
  int _frames = 0;
};

}  // namespace vantrell::gui
