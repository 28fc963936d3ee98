/*
 * Builds a fixed-size dialog with one row per write feature. The kFeatures table links each
 * feature's bit and button captions to that row's widgets through member pointers, so the layout,
 * the refresh and the click handler all share one description of each feature. RefreshState reads
 * mode page 30h into page_ and sets every label and button from it. A click first refreshes, then
 * copies page_ into the write buffer, clears the reserved fields, changes one state bit, sends the
 * page with MODE SELECT(10) and reads it again.
 */
#include "dialogs/frmPelmora.h"

#include <QLabel>
#include <QPushButton>

#include <cstring>

#include "drive/AtapiDevice.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/Services.h"

namespace {

// Page 30h as MODE SENSE(10) without block descriptors returns it: read-buffer byte 10
// (page byte 2) says what the drive supports, byte 11 (page byte 3) what is in force.
constexpr uint8_t kPage = 0x30;
// The read buffer is grown to this size if needed and cleared over all of it before each MODE
// SENSE.
constexpr uint16_t kAllocation = 4096;
// The 8-byte mode header comes first, so page bytes 2 and 3 land at buffer offsets 10 and 11.
constexpr int kSupportByte = 10, kStateByte = 11;
// MODE SELECT takes the mode data length (header bytes 0-1) and the page's PS bit (page
// byte 0, bit 7) as reserved: they go back as zero.
constexpr int kPageStart = 8;
constexpr uint8_t kPsBit = 0x80;

// One entry per feature; the member pointers let a single loop reach that feature's two labels and
// its button.
struct Feature {
  const char* name;
  uint8_t bit;
  // The byte-11 bit means "in force" (Dravento, Sulvane), or "switched off" (Pelmora).
  bool bitMeansOn;
  // Shown when the state bit is set: for Pelmora, bit 0x20 set means switched off, so the caption
  // becomes "Enable &Pelmora".
  const char* captionBitSet;
  const char* captionBitClear;
  QLabel* TPelmora::*support;
  QLabel* TPelmora::*state;
  QPushButton* TPelmora::*button;
};

// Index i here must match rows[i] in BuildLayout, because BuildLayout pairs the two arrays by
// position.
const Feature kFeatures[] = {
    {"Pelmora", 0x20, false, "Enable &Pelmora", "Disable &Pelmora", &TPelmora::lblPMCanDis,
     &TPelmora::lblPMActive, &TPelmora::cmdEnablePM},
    {"Dravento", 0x02, true, "Disable &Dravento", "Force &Dravento", &TPelmora::lblDRCanDis,
     &TPelmora::lblDRActive, &TPelmora::cmdEnableDR},
    {"Sulvane", 0x04, true, "Disable &Sulvane", "Enable &Sulvane", &TPelmora::lblSVCanDis,
     &TPelmora::lblSVActive, &TPelmora::cmdEnableSV},
};

QString Yes(bool yes) { return yes ? QStringLiteral("YES") : QStringLiteral("NO"); }

}  // namespace

TPelmora::TPelmora(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("Pelmora"));
  BuildLayout();
  ui::CentreOnScreen(this);
}

TPelmora::~TPelmora() = default;

void TPelmora::BuildLayout() {
  setWindowTitle(QStringLiteral("Pelmora"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  struct Row {
    const char* supportCaption;
    const char* stateCaption;
    const char* supportName;
    const char* stateName;
    const char* buttonName;
    const char* buttonCaption;
  };
  // Starting captions only; RefreshState replaces the button texts from kFeatures once a page has
  // been read.
  const Row rows[] = {
      {"Support Pelmora disable function : ", "Pelmora function is disabled : ", "lblPMCanDis",
       "lblPMActive", "cmdEnablePM", "Enable &Pelmora"},
      {"Support Dravento function : ", "Dravento function is active : ", "lblDRCanDis",
       "lblDRActive", "cmdEnableDR", "Force &Dravento"},
      {"Support Sulvane function : ", "Sulvane function is active : ", "lblSVCanDis",
       "lblSVActive", "cmdEnableSV", "Enable &Sulvane"},
  };
  auto label = [this](const char* text, int x, int y, int width) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setGeometry(x, y, width, 20);
    return l;
  };
  for (int i = 0; i < 3; ++i) {
    const Row& row = rows[i];
    const Feature& f = kFeatures[i];
    // Rows sit 60 pixels apart at y = 12, 72 and 132, which gives the fixed height 12 + 180 = 192.
    const int y = 12 + 60 * i;
    label(row.supportCaption, 12, y, 220);
    label(row.stateCaption, 12, y + 24, 220);
    this->*f.support = label("YES", 236, y, 40);
    (this->*f.support)->setObjectName(QString::fromLatin1(row.supportName));
    this->*f.state = label("YES", 236, y + 24, 40);
    (this->*f.state)->setObjectName(QString::fromLatin1(row.stateName));
    QPushButton* button = ui::AddButton(this, row.buttonName, QString::fromLatin1(row.buttonCaption),
                                        QRect(286, y + 8, 130, 28));
    this->*f.button = button;
    // All three buttons reach one handler, which tells the features apart by the clicked button's
    // caption.
    connect(button, &QPushButton::clicked, this, [this, button] { cmdEnablePMClick(button); });
  }
  setFixedSize(428, 12 + 60 * 3);
}

void TPelmora::SetDevice(AtapiDevice* device) {
  this->device = device;
  RefreshState();
}

void TPelmora::ShowError(const QString& text) { ui::ShowError(this, text); }

bool TPelmora::RefreshState() {
  bool read = false;
  if (device && (device->ReadBufLen() >= kAllocation || device->EnsureReadBuf(kAllocation))) {
    device->WaitReady(1, 300);
    // A short reply leaves zeros behind it, never the bytes of an earlier command.
    std::memset(device->ReadBuf(), 0, kAllocation);
    // Only the first kPageBytes (24) bytes are kept; the labels and the page sent back come from
    // that copy.
    read = device->ModeSense10(true, 0, kPage, kAllocation);
    if (read) std::memcpy(page_.data(), device->ReadBuf(), page_.size());
  }
  for (const Feature& f : kFeatures) {
    QLabel* support = this->*f.support;
    QLabel* state = this->*f.state;
    QPushButton* button = this->*f.button;
    if (!read) {
      support->setText(QStringLiteral("N/A"));
      state->setText(QStringLiteral("N/A"));
      button->setEnabled(false);
    } else if (page_[kSupportByte] & f.bit) {
      const bool bitSet = (page_[kStateByte] & f.bit) != 0;
      support->setText(Yes(true));
      state->setText(Yes(bitSet));
      button->setEnabled(true);
      button->setText(QString::fromLatin1(bitSet ? f.captionBitSet : f.captionBitClear));
    } else {
      support->setText(Yes(false));
      state->setText(QStringLiteral("N/A"));
      button->setEnabled(false);
    }
  }
  return read;
}

void TPelmora::cmdEnablePMClick(QPushButton* sender) {
  // The page as the drive has it now; nothing is sent when it cannot be read.
  if (!RefreshState() || !sender) return;
  // The write buffer needs only the 24 bytes of page_.
  if (device->WriteBufLen() < page_.size() && !device->EnsureWriteBuf(page_.size())) return;
  uint8_t* out = device->WriteBuf();
  std::memcpy(out, page_.data(), page_.size());
  out[0] = out[1] = 0;
  out[kPageStart] &= static_cast<uint8_t>(~kPsBit);

  const QString caption = sender->text();
  // For example, "Force &Dravento" gives enable true and "Disable &Sulvane" gives false.
  const bool enable = caption.contains(QLatin1String("Enable")) || caption.contains(QLatin1String("Force"));
  for (const Feature& f : kFeatures) {
    if (!caption.contains(QLatin1String(f.name))) continue;
    // Dravento with enable true sets bit 0x02; Pelmora with enable true clears bit 0x20, because
    // for Pelmora a set bit means off.
    if (enable == f.bitMeansOn)
      out[kStateByte] |= f.bit;
    else
      out[kStateByte] &= static_cast<uint8_t>(~f.bit);
    // Only the first feature whose name appears in the caption is changed.
    break;
  }
  if (!device->ModeSelect10(false, static_cast<uint16_t>(page_.size())))
    ShowError(enable ? QStringLiteral("Failed to enable function !")
                     : QStringLiteral("Failed to disable function !"));
  // Runs whether or not the MODE SELECT succeeded, so the labels and captions always show what the
  // drive reports afterwards.
  RefreshState();
}
