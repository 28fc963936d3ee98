// The thanks dialog: links to the web sites of the projects the program is built on.
#pragma once

#include <QDialog>

#include <array>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;

namespace ui {
class FormLanguage;
class LinkLabel;
}

class TThanks : public QDialog {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate.
  explicit TThanks(QWidget* owner);
  ~TThanks() override;

  static constexpr int kDesignWidth = 305;
  static constexpr int kDesignHeight = 181;

 public slots:
  void cmdOKClick();

 private:
  void BuildLayout();
  void FormCreate();

  QFrame* fraLinks = nullptr;
  std::array<ui::LinkLabel*, 6> lnkSites{};
  QLabel* lblThankYou = nullptr;
  QPushButton* cmdOK = nullptr;
  std::unique_ptr<ui::FormLanguage> smlFrm;
};
