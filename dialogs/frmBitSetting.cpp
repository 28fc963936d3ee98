/*
 * Implements the book-type dialog. A query reads the disc's media type and book type and rejects
 * discs that are not DVDs, DVD-ROM and DVD-minus discs, and DVD+R discs that already hold data. It
 * then picks the vendor query method the drive answers and shows the drive's stored setting in the
 * list. " Change" and " Write Now !" send VendorSetBookType with the list's index as the value.
 * The three action slots share busy_ through ui::QueryRun. reply_ carries the deciding query's
 * reply from ChooseMethod to the code that reads the setting out of it. Messages come from smlMsg
 * by index.
 */
#include "dialogs/frmBitSetting.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "drive/AtapiDevice.h"
#include "engine/FailureText.h"
#include "ui/Dialogs.h"
#include "ui/Elided.h"
#include "ui/Forms.h"
#include "ui/LanguageAppliers.h"

namespace {

// MediaType codes the dialog tells apart.
constexpr uint8_t kUnknown = 1;
constexpr uint8_t kFirstDvd = 16, kLastDvdMinus = 21;  // DVD-ROM .. DVD-RW DL
constexpr uint8_t kDvdPlusR = 22, kDvdPlusRw = 23, kDvdPlusRDl = 24;

// VendorSetBookType operation codes.
constexpr uint8_t kSetFor128 = 0x01;
constexpr uint8_t kWriteOntoDisc = 0x02;
constexpr uint8_t kSetDvdPlusR = 0x11, kSetDvdPlusRw = 0x12, kSetDvdPlusRDl = 0x14;

// The book types of the list; the item index is the value the drive takes.
const char* const kBookTypes[] = {"NORMAL", "DVD-ROM", "DVD+RW"};

// MediaTypeNameOf gives a Latin-1 name for a media or book-type code.
QString TypeName(uint8_t code) { return QString::fromLatin1(MediaTypeNameOf(code)); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

std::vector<QString> TBitSetting::BuiltInMessages() {
  // The position in this list is the index Msg takes; for example, Msg(3) is "It's for DVD+R/+RW
  // disc only.".
  return {
      QStringLiteral("Querying booktype settings ..."),
      QStringLiteral("Disc is not empty !"),
      QStringLiteral("F/W not support !"),
      QStringLiteral("It's for DVD+R/+RW disc only."),
      QStringLiteral("Failed to change booktype setting."),
      QStringLiteral("BookType changed successfully !"),
      QStringLiteral("Please wait ..."),
      QStringLiteral("Cannot write to unformatted medium !"),
  };
}

TBitSetting::TBitSetting(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("BitSetting"));
  BuildLayout();
  FormCreate();
}

TBitSetting::~TBitSetting() = default;

void TBitSetting::BuildLayout() {
  setWindowTitle(QStringLiteral("Bit Setting"));
  // Removes the title bar's context-help button.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto caption = [this](const char* name, const char* text, int y) {
    auto* label = new ui::ElidedLabel(QString::fromLatin1(text), this);  // a longer translation is cut
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(12, y, 130, 21);
  };
  auto field = [this](const char* name, int y) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(146, y, 170, 21);
    edit->setReadOnly(true);
    return edit;
  };
  auto button = [this](const char* name, const char* text, int y) {
    return ui::AddButton(this, name, QString::fromLatin1(text), QRect(330, y, 100, 25));
  };
  caption("lblDiscType", "Disc Type :", 12);
  txtDiscType = field("txtDiscType", 12);
  caption("lblBookType", "Current Book Type :", 42);
  txtBookType = field("txtBookType", 42);
  caption("lblBookTypeTo", "Change Book Type to :", 72);
  cboBookTypeTo = new QComboBox(this);
  cboBookTypeTo->setObjectName(QStringLiteral("cboBookTypeTo"));
  cboBookTypeTo->setGeometry(146, 72, 170, 21);
  // Book-type names, as the drive knows them: the query puts them back in English.
  cboBookTypeTo->setProperty(ui::kUntranslatedProperty, true);
  // The list starts with all three names but stays disabled until a query succeeds.
  FillList(3);
  cboBookTypeTo->setEnabled(false);

  cmdQuery = button("cmdQuery", " Query", 10);
  cmdSave = button("cmdSave", " Change", 40);
  cmdChangeNow = button("cmdChangeNow", " Write Now !", 70);
  cmdExit = button("cmdExit", "Exit", 108);
  cmdExit->setAutoDefault(true);
  cmdExit->setDefault(true);
  // Both setting buttons stay off until a query finds a method the drive answers.
  cmdSave->setEnabled(false);
  cmdChangeNow->setEnabled(false);

  Sbar = new QStatusBar(this);
  Sbar->setObjectName(QStringLiteral("Sbar"));
  Sbar->setSizeGripEnabled(false);
  Sbar->setGeometry(0, 142, 442, 22);
  statusPanel_ = ui::AddStatusPanel(Sbar, 0);

  connect(cmdQuery, &QPushButton::clicked, this, &TBitSetting::cmdQueryClick);
  connect(cmdSave, &QPushButton::clicked, this, &TBitSetting::cmdSaveClick);
  connect(cmdChangeNow, &QPushButton::clicked, this, &TBitSetting::cmdChangeNowClick);
  connect(cmdExit, &QPushButton::clicked, this, &TBitSetting::cmdExitClick);

  // Every widget is placed at a fixed position, so the window cannot be resized.
  setFixedSize(442, 164);
}

void TBitSetting::FormCreate() {
  // Fills both smlFrm and smlMsg; Msg depends on smlMsg, so FormCreate must run before any message
  // is shown.
  ui::CreateLanguage(this, "TBitSetting", "BitSetting", BuiltInMessages(), &smlFrm, &smlMsg);
  ui::CentreOnScreen(this);
}

QString TBitSetting::Msg(int index) const { return smlMsg->Text(index); }

void TBitSetting::SetStatus(const QString& text) { ui::SetStatusPanel(statusPanel_, text); }

QString TBitSetting::StatusText() const { return statusPanel_->text(); }

void TBitSetting::cmdExitClick() { close(); }

// count must be at most 3, the number of names in kBookTypes.
void TBitSetting::FillList(int count) {
  cboBookTypeTo->clear();
  for (int i = 0; i < count; ++i) cboBookTypeTo->addItem(QString::fromLatin1(kBookTypes[i]));
}

QString TBitSetting::FailureText(int fallback) const {
  // Reads the drive's last status, so this must be called straight after the command that failed.
  if (device->LastStatus()->RefusedByOs()) return QString::fromLocal8Bit(OsRefusalText().c_str());
  return Msg(fallback);
}

// ---------------------------------------------------------------------------------------
// Firmware family and method

void TBitSetting::FindListedFamily(const char* revision) {
  listedFamily = 0;
  // At most four characters of the revision are looked at, even when the string is longer.
  const std::string_view rev(revision, strnlen(revision, 4));
  const ListedFamilies& f = families;
  // The comparison is byte by byte. For example, with prefix "AB" and limit "AB12", the revision
  // "AB05" is listed and "AB20" is not.
  if (f.prefix.size() == 2 && rev.size() >= 2 && rev.substr(0, 2) == f.prefix)
    listedFamily = rev.substr(0, 4) <= std::string_view(f.limit) ? 1 : 0;
  if (rev.size() == 4 && std::find(f.revisions.begin(), f.revisions.end(), rev) != f.revisions.end())
    listedFamily = 1;
  uint8_t* r = device->ReadBuf();
  // Query calls ReplyRoom before this, so the buffer holds at least 128 bytes. The zeros keep a
  // failed tag read from matching on stale bytes.
  std::memset(r, 0, 16);
  if (device->VendorReadFirmwareTag() && f.tagPrefix.size() == 5 &&
      std::memcmp(r, f.tagPrefix.data(), 5) == 0 && static_cast<char>(r[5]) >= f.tagFirst &&
      static_cast<char>(r[5]) <= f.tagLast)
    listedFamily = 1;
}

bool TBitSetting::SendQuery(bool (AtapiDevice::*query)()) {
  // A short reply leaves zeros, never the bytes of an earlier command.
  std::memset(device->ReadBuf(), 0, sizeof reply_);
  // A failed query leaves reply_ as it was.
  if (!(device->*query)()) return false;
  std::memcpy(reply_, device->ReadBuf(), sizeof reply_);
  return true;
}

std::optional<TBitSetting::Method> TBitSetting::ChooseMethod(bool ask128) {
  // The order matters. If the 12-byte query succeeds on a listed drive, it does not decide, so the
  // 4-byte query is sent too, and then the 128-byte one. Without ask128, k128 is returned with no
  // command sent, so a call with ask128 false always yields a method.
  if (SendQuery(&AtapiDevice::VendorQueryBookType12) && listedFamily == 0) return Method::k12;
  if (SendQuery(&AtapiDevice::VendorQueryBookType4) && listedFamily == 0) return Method::k4;
  if (!ask128 || SendQuery(&AtapiDevice::VendorQueryBookType128)) return Method::k128;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Query

void TBitSetting::cmdQueryClick() {
  // busy_ keeps a second action from starting while one is still running; QueryRun holds it for
  // the rest of the scope.
  if (busy_) return;
  ui::QueryRun running(&busy_, cmdQuery);
  Query();
}

bool TBitSetting::ReplyRoom() {
  // The buffer is grown only when it is shorter than the 128-byte reply. If it cannot be grown,
  // the caller returns without changing any status.
  return device->ReadBufLen() >= sizeof reply_ || device->EnsureReadBuf(sizeof reply_);
}

void TBitSetting::Query() {
  if (!device) return;
  const DriveEntry* entry = device->CurrentDriveEntry();
  if (!entry || !ReplyRoom()) return;
  // This must run before ChooseMethod, which reads listedFamily.
  FindListedFamily(entry->revision);

  // Everything is reset first, so that a query that stops early never leaves an earlier disc's
  // values or enabled buttons behind.
  txtBookType->clear();
  txtDiscType->clear();
  cmdSave->setEnabled(false);
  cmdChangeNow->setEnabled(false);
  cboBookTypeTo->setEnabled(false);
  SetStatus(Msg(0));

  const uint8_t t = device->GetMediaType();
  txtDiscType->setText(TypeName(t));
  // Codes below 16 are not DVDs: only the disc type is shown, and the status is cleared.
  if (t < kFirstDvd) {
    SetStatus(QString());
    return;
  }
  const uint8_t book = device->BookType();
  txtBookType->setText(TypeName(book));
  // Codes 16 to 21 (DVD-ROM to DVD-RW DL) show their disc and book types, then stop with Msg(3).
  if (t <= kLastDvdMinus) {
    SetStatus(Msg(3));
    return;
  }
  // A DVD+RW skips the next-writable-address test, and an unknown book type is shown as DVD+RW.
  if (t == kDvdPlusRw) {
    if (book == kUnknown) txtBookType->setText(TypeName(kDvdPlusRw));
  } else {
    const int64_t next = device->NextWritableAddressLast();
    if (next == -1) {
      // A complete disc, or a command that failed: the sense tells which, before the
      // disc status is asked.
      const QString failure = QString::fromLocal8Bit(CommandFailureText(*device).c_str());
      SetStatus(device->DiscIsComplete() ? Msg(1) : failure);
      return;
    }
    // Only an address of 0 lets the query go on; any other address stops it with "Disc is not
    // empty !".
    if (next != 0) {
      SetStatus(Msg(1));
      return;
    }
  }
  if (!device->BookTypeSupported()) {
    SetStatus(FailureText(2));
    return;
  }
  const std::optional<Method> method = ChooseMethod(true);
  if (!method) {
    SetStatus(FailureText(2));
    return;
  }

  cboBookTypeTo->setEnabled(true);
  cmdSave->setEnabled(true);
  if (t == kDvdPlusRw) cmdChangeNow->setEnabled(true);
  int setting = 0;
  // Each method keeps the setting at a different place. With k128 it is the low four bits of byte
  // 0. With k4, a DVD+R or DVD+R DL uses byte 2. With k12, a DVD+R uses byte 2, a DVD+RW byte 3
  // and a DVD+R DL byte 4. Other media codes reach the final branch and stop with Msg(3).
  if (*method == Method::k128) {
    setting = reply_[0] & 0x0F;
  } else if (t == kDvdPlusR || (t == kDvdPlusRDl && *method == Method::k4)) {
    FillList(3);
    setting = reply_[2];
  } else if (t == kDvdPlusRw) {
    FillList(2);
    setting = reply_[3];
  } else if (t == kDvdPlusRDl) {
    FillList(2);
    setting = reply_[4];
  } else {
    SetStatus(Msg(3));
    return;
  }
  // A setting the list does not hold shows as NORMAL, so the index sent is always one of
  // the list's.
  const bool listed = (setting == 1 || setting == 2) && setting < cboBookTypeTo->count();
  // For example, setting 2 with the two-item DVD+RW list fails the count test and selects index 0
  // (NORMAL).
  cboBookTypeTo->setCurrentIndex(listed ? setting : 0);
  SetStatus(QString());
}

// ---------------------------------------------------------------------------------------
// Change and Write Now

void TBitSetting::cmdSaveClick() {
  // ChooseMethod copies 128 bytes from the read buffer, so the room is checked here as well.
  if (busy_ || !device || !ReplyRoom()) return;
  ui::QueryRun running(&busy_, cmdSave);
  const uint8_t t = device->GetMediaType();
  int choice = std::max(0, cboBookTypeTo->currentIndex());
  // Without the 128-byte query, ChooseMethod always returns a method, so k128 is used when neither
  // shorter query decides.
  const Method method = ChooseMethod(false).value_or(Method::k128);
  uint8_t operation = 0;
  bool persist = false;
  if (method == Method::k128) {
    // The 128-byte method uses one operation code for every disc kind and never persists the
    // setting.
    operation = kSetFor128;
  } else {
    persist = method == Method::k12;
    if (t == kDvdPlusR) operation = kSetDvdPlusR;
    if (t == kDvdPlusRw) operation = kSetDvdPlusRw;
    // A DVD+R DL has its own code only with the 12-byte method; with the 4-byte method it takes
    // the DVD+R code.
    if (t == kDvdPlusRDl) operation = method == Method::k12 ? kSetDvdPlusRDl : kSetDvdPlusR;
    if (operation == 0) {
      SetStatus(Msg(2));
      return;
    }
    // A DVD+RW has no DVD+RW setting of its own to choose.
    if (t == kDvdPlusRw && choice == 2) choice = 0;
  }
  // Only the 12-byte method asks the drive to persist the setting.
  const bool done = device->VendorSetBookType(operation, static_cast<uint8_t>(choice), persist);
  SetStatus(done ? Msg(5) : FailureText(4));
}

void TBitSetting::cmdChangeNowClick() {
  if (busy_ || !device) return;
  // No button is passed, because this slot has no button of its own for QueryRun to hold.
  ui::QueryRun running(&busy_, nullptr);
  SetStatus(Msg(6));
  const int choice = std::max(0, cboBookTypeTo->currentIndex());
  if (device->VendorSetBookType(kWriteOntoDisc, static_cast<uint8_t>(choice), false)) {
    // Query resets the status bar along the way, so the success message is set after it returns.
    Query();
    SetStatus(Msg(5));
  } else if (device->SenseIs(0x05, 0x30, 0x05)) {
    SetStatus(Msg(7));
  } else if (device->SenseIs(0x05, 0x24, 0x00)) {
    SetStatus(Msg(2));
  } else {
    SetStatus(FailureText(4));
  }
}
