// The write-features dialog: whether the drive supports its write features Pelmora,
// Dravento and Sulvane and whether each is in force, from the vendor mode page 30h, with
// a button per feature that switches it by sending the page back with one bit changed.
//
// The main window opens it with cmdPelmoraClick, with its disc-polling timer stopped
// until the dialog has closed. SetDevice reads the page at once. The texts are fixed
// English ones; no language file reaches them.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

class AtapiDevice;
class QLabel;
class QPushButton;

class TPelmora : public QDialog {
  Q_OBJECT
 public:
  explicit TPelmora(QWidget* owner);
  ~TPelmora() override;

  // Stores the borrowed drive object and reads the drive's state (RefreshState).
  void SetDevice(AtapiDevice* device);
  // Reads page 30h and sets the labels, buttons and captions: "N/A" everywhere and the
  // buttons disabled when the page cannot be read (the result is then false).
  bool RefreshState();
  // Error box with an OK button.
  void ShowError(const QString& text);

  // The page as MODE SENSE returns it: the 8-byte header and the page up to byte 15.
  static constexpr int kPageBytes = 24;

  AtapiDevice* device = nullptr;

  QLabel* lblPMCanDis = nullptr;
  QLabel* lblPMActive = nullptr;
  QPushButton* cmdEnablePM = nullptr;
  QLabel* lblDRCanDis = nullptr;
  QLabel* lblDRActive = nullptr;
  QPushButton* cmdEnableDR = nullptr;
  QLabel* lblSVCanDis = nullptr;
  QLabel* lblSVActive = nullptr;
  QPushButton* cmdEnableSV = nullptr;

 public slots:
  // The click of all three buttons: switches the feature the caption names, on when it
  // says "Enable" or "Force", else off, and reads the page again.
  void cmdEnablePMClick(QPushButton* sender);

 private:
  void BuildLayout();

  // The page of the last RefreshState that read one.
  std::array<uint8_t, kPageBytes> page_{};
};
