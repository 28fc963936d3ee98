// The setup dialog: the sound played when a test is done, the language file, and
// whether the summary report opens after each test.
//
// Registry values under the program's key:
//  - "ScanDone_SoundFile", "LanguageFile" (strings): read at creation, written by Save;
//  - "ShowSummaryReport" (DWORD, default 1): read at creation, written on every close;
//  - "BVSetup_WIDTH", "BVSetup_HEIGHT" (DWORD): the window's size, read at creation
//    (a missing or 0 value keeps the layout's size), written on every close.
#pragma once

#include <QDialog>

#include <memory>

class AtapiDevice;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ui {
class FormLanguage;
}

class TBVSetup : public QDialog {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate.
  explicit TBVSetup(QWidget* owner);
  // Runs FormDestroy, however the dialog was closed.
  ~TBVSetup() override;

  // The drive object, borrowed from the main window; the dialog does not use it.
  void SetDevice(AtapiDevice* device) { device_ = device; }

  // The layout's client size.
  static constexpr int kDesignWidth = 497;
  static constexpr int kDesignHeight = 191;

 public slots:
  void cmdRmvSnd0Click();
  void cmdSelSnd0Click();
  void cmdSelLangFile0Click();
  void cmdSaveClick();

 private:
  void BuildLayout();
  void FormCreate();
  void FormDestroy();

  QCheckBox* chkShowSummaryRpt = nullptr;
  QGroupBox* grpSound = nullptr;
  QLabel* lblScanDone = nullptr;
  QLineEdit* txtScanDone = nullptr;
  QToolButton* cmdRmvSnd0 = nullptr;
  QToolButton* cmdSelSnd0 = nullptr;
  QGroupBox* grpLanguage = nullptr;
  QLabel* lblLangPath = nullptr;
  QLineEdit* txtLangFile = nullptr;
  QToolButton* cmdSelLangFile0 = nullptr;
  QPushButton* cmdSave = nullptr;
  std::unique_ptr<ui::FormLanguage> smlFrm;

  AtapiDevice* device_ = nullptr;
};
