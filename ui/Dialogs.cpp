#include "ui/Dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>

#include <algorithm>
#include <cstdint>

#include "drive/OSInfo.h"
#include "ui/Elided.h"
#include "ui/Forms.h"
#include "ui/LanguageAppliers.h"
#include "ui/Services.h"
#include "ui/Settings.h"

namespace ui {

// ---- Controls ------------------------------------------------------------------------

QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
  auto* button = new ElidedPushButton(caption, parent);  // a longer translation is cut
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(place);
  button->setAutoDefault(false);
  return button;
}

// ---- The report grid ---------------------------------------------------------------

ReportGrid::ReportGrid(int columns, int columnWidth, QWidget* parent) : QTableWidget(1, columns, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(0);
  for (int c = 0; c < columns; ++c) setColumnWidth(c, columnWidth);
  verticalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setShowGrid(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::white);
  setPalette(p);
}

void ReportGrid::AddRow(const QStringList& cells) {
  ++rowCount_;
  setRowCount(rowCount_);
  const int row = rowCount_ - 1;
  for (int c = 0; c < columnCount(); ++c) {
    const QString text = c < cells.size() ? cells[c] : QString();
    if (QTableWidgetItem* cell = item(row, c))
      cell->setText(text);
    else
      setItem(row, c, new QTableWidgetItem(text));
  }
}

QString ReportGrid::CellText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

QString RowsClipboardText(const ReportGrid& grid) {
  QString text;
  for (int row = 0; row < grid.RowCounter(); ++row) {
    text += grid.CellText(row, 0).leftJustified(36, QLatin1Char(' '), false);
    text += QLatin1Char('\t');
    text += grid.CellText(row, 1);
    text += QLatin1String("\r\n");
  }
  return text;
}

void CopyRows(const ReportGrid& grid) { Current().clipboard->SetText(RowsClipboardText(grid)); }

// ---- Window size in the registry -----------------------------------------------------

namespace {

// Window sizes are stored as DWORDs; a value beyond what a window can have is taken
// as the largest size Qt allows instead of wrapping to a negative one.
int SizeFromRegistry(uint32_t value) {
  return static_cast<int>(std::min<uint32_t>(value, QWIDGETSIZE_MAX));
}

}  // namespace

void ReadWindowSize(QWidget* window, const WindowSizeValues& values) {
  OSInfo osInfo;
  uint32_t value = 0;
  if (osInfo.RegReadDword(kRegistrySection, values.width, &value) && value != 0)
    window->resize(SizeFromRegistry(value), window->height());
  if (osInfo.RegReadDword(kRegistrySection, values.height, &value) && value != 0)
    window->resize(window->width(), SizeFromRegistry(value));
}

void WriteWindowSize(const QWidget* window, const WindowSizeValues& values) {
  OSInfo osInfo;
  osInfo.RegWriteInt(kRegistrySection, values.width, static_cast<uint32_t>(window->width()));
  osInfo.RegWriteInt(kRegistrySection, values.height, static_cast<uint32_t>(window->height()));
}

// ---- Language files ------------------------------------------------------------------

void ApplyLanguageSetting(FormLanguage* form, MessageLanguage* messages) {
  const QString languageFile = ReadLanguageFileSetting();
  if (languageFile.isEmpty()) return;
  const QString name = FileNamePart(languageFile);
  if (form) form->SetFileName(name);
  if (messages) messages->SetFileName(name);
}

void CreateLanguage(QWidget* form, const char* className, const char* formName,
                    std::vector<QString> builtInMessages, std::unique_ptr<FormLanguage>* smlFrm,
                    std::unique_ptr<MessageLanguage>* smlMsg) {
  *smlFrm = std::make_unique<FormLanguage>(form, className, formName);
  *smlMsg = std::make_unique<MessageLanguage>(className, formName, std::move(builtInMessages));
  ApplyLanguageSetting(smlFrm->get(), smlMsg->get());
}

// ---- Message boxes and status ----------------------------------------------------------

void ShowErrorMessage(QWidget* parent, const MessageLanguage& messages, int key) {
  ShowError(parent, messages.Text(key));
}

void ShowWarningMessage(QWidget* parent, const MessageLanguage& messages, int key) {
  ShowWarning(parent, messages.Text(key));
}

QLabel* AddStatusPanel(QStatusBar* bar, int width) {
  // Panels are not controls of their own: they carry no name, and no language file
  // reaches them.
  // A text too long for a panel of fixed width is cut with an ellipsis and shown whole in
  // the tooltip, so it never makes the window wider. The panel that takes the room left
  // holds the messages: one that does not fit takes more lines (MessageLabel).
  QLabel* panel = width > 0 ? static_cast<QLabel*>(new ElidedLabel(bar)) : new MessageLabel(bar);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setTextFormat(Qt::PlainText);
  if (width > 0) {
    panel->setFixedWidth(width);
    bar->addPermanentWidget(panel);
  } else {
    bar->addWidget(panel, 1);
  }
  return panel;
}

void SetStatusPanel(QLabel* panel, const QString& text) {
  panel->setText(text);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- Queries ------------------------------------------------------------------------

QueryRun::QueryRun(bool* running, QAbstractButton* button)
    : running_(running), button_(button), wasEnabled_(button && button->isEnabled()) {
  *running_ = true;
  if (button_) button_->setEnabled(false);
}

QueryRun::~QueryRun() {
  *running_ = false;
  if (button_) button_->setEnabled(wasEnabled_);
}

// ---- The report dialogs -------------------------------------------------------------

namespace {

// The layout's frame around the client area: the outer height that the grid's height
// follows is the client height plus this.
constexpr int kReportFrameHeight = 24;

}  // namespace

ReportDialog::ReportDialog(QWidget* owner, const Design& design)
    : QDialog(owner), className_(design.className), formName_(design.formName), size_(design.size) {
  setObjectName(QString::fromLatin1(design.formName));
  setWindowTitle(QString::fromLatin1(design.formName));
  setWindowFlags((windowFlags() | Qt::WindowMinMaxButtonsHint) & ~Qt::WindowContextHelpButtonHint);

  cmdQuery = AddButton(this, "cmdQuery", QStringLiteral("Query"), QRect(4, design.buttonTop, 77, 25));
  cmdCopy = AddButton(this, "cmdCopy", QStringLiteral("Copy to Clipboard"),
                      QRect(368, design.buttonTop, 125, 25));
  grdInfo = new ReportGrid(design.gridColumns, design.columnWidth, this);
  grdInfo->setObjectName(QStringLiteral("grdInfo"));
  grdInfo->setGeometry(design.gridPlace);

  connect(cmdQuery, &QPushButton::clicked, this, &ReportDialog::cmdQueryClick);
  connect(cmdCopy, &QPushButton::clicked, this, &ReportDialog::cmdCopyClick);

  resize(design.client);
}

ReportDialog::~ReportDialog() {
  try {
    FormDestroy();
  } catch (...) {
    // The size is not stored; nothing else is lost.
  }
}

void ReportDialog::FormCreate(std::vector<QString> builtInMessages) {
  CreateLanguage(this, className_, formName_, std::move(builtInMessages), &smlFrm, &smlMsg);
  ReadWindowSize(this, size_);
  CentreOnScreen(this);
}

void ReportDialog::FormDestroy() { WriteWindowSize(this, size_); }

void ReportDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

void ReportDialog::FormResize() {
  const int outerHeight = height() + kReportFrameHeight;
  grdInfo->resize(grdInfo->width(), std::max(0, outerHeight - grdInfo->y() - 30));
}

int ReportDialog::RowCount() const { return grdInfo->RowCounter(); }

QString ReportDialog::Msg(int index) const { return smlMsg->Text(index); }

void ReportDialog::cmdCopyClick() { CopyRows(*grdInfo); }

}  // namespace ui
