#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

struct mpv_render_context;

namespace vantrell::gui {

class MpvPlayer;
class MpvGlSurface;

// Draws one player's frames through libmpv's render API: letterboxed on black,
// centred, no controls or subtitles of its own. Where OpenGL runs on a GPU the
// frames are drawn by an OpenGL child surface; where it runs on the CPU (a
// software rasteriser, as on virtual displays) libmpv's software renderer draws
// into an image that the view paints, because composing OpenGL surfaces into
// the window in software redraws and copies the whole window for every frame.
class MpvVideoView : public QWidget {
  Q_OBJECT

 public:
  enum class Renderer { openGl, software };

  explicit MpvVideoView(MpvPlayer* player, QWidget* parent = nullptr);
  ~MpvVideoView() override;

  // How views of this process draw (decided once, on first use).
  static Renderer renderer();

  // Frees the render context. Called by the player before it is destroyed, or
  // by this view when it goes first.
  void releaseRenderer();
  bool hasRenderer() const;
  // Frames drawn so far.
  int framesDrawn() const { return _frames; }
  // The picture last drawn, at the view's size.
  QImage grabFrame();

 Q_SIGNALS:
  void frameDrawn();
  // The render context exists (for OpenGL, once the view was shown).
  void rendererReady();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class MpvGlSurface;
  Q_INVOKABLE void _requestUpdate();
  void _frameDone();
  void _consumeHidden();

  QPointer<MpvPlayer> _player;
  MpvGlSurface* _surface = nullptr;       // OpenGL renderer
  mpv_render_context* _render = nullptr;  // software renderer
  QImage _image;
  int _frames = 0;
};

}  // namespace vantrell::gui
