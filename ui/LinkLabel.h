// Labels that act on a click: ClickLabel reports the click, LinkLabel shows its
// caption as a link and opens its target with the desktop's handler.
#pragma once

#include <QLabel>
#include <QString>

namespace ui {

class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ClickLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  // target: an address with its scheme ("https://...", "mailto:...").
  LinkLabel(const QString& caption, const QString& target, QWidget* parent = nullptr);

  // The text shown; a language file replaces it by the label's "_Caption" key.
  QString caption() const { return caption_; }
  void setCaption(const QString& caption);
  QString target() const { return target_; }

  // What a click does: opens the target through the desktop services.
  void Activate();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString caption_;
  QString target_;
};

}  // namespace ui
