// The main window's controls: names, texts, fonts and how they are laid out.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Dialogs.h"
#include "ui/Elided.h"
#include "ui/LanguageAppliers.h"

namespace {

// Row height of the small controls of the settings and status pages.
constexpr int kRowHeight = 19;
// Width of the settings and status page controls.
constexpr int kSidePanelWidth = 189;
// The narrowest the window may be made, as drawn.
constexpr int kMinimumWidth = 200;

// Captions are cut with "…" (the whole text in the tooltip) where a longer translation
// does not fit, so that the input fields and figures beside them keep their width.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  // ElidedLabel is the elided caption class from ui/Elided, so a translated caption that is too
  // long loses its end rather than widening the column. MakeValue and the captions it feeds into
  // MakeCell rely on this split: captions shrink, figures do not.
  auto* label = new ui::ElidedLabel(text, parent);
  // A null name leaves the label without an object name. The blank top-left cell of the figure
  // grids is made this way, so there is nothing for a language file to reach.
  if (name) label->setObjectName(QLatin1String(name));
  return label;
}

// A figure the program writes as it runs: always shown whole, the captions beside it
// giving way.
QLabel* MakeValue(QWidget* parent, const char* name, const QString& text) {
  // A plain QLabel, not the elided kind, so the layout has to give it the room of its whole text.
  // The name is always set, because figures are found and rewritten by name.
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// A framed cell of the figure grids: a caption, or a figure.
enum class Cell { kCaption, kFigure };
QLabel* MakeCell(QWidget* parent, const char* name, const QString& text,
                 Cell kind = Cell::kCaption) {
  // The kind decides the class. Captions come from MakeLabel and can be cut; figures come from
  // MakeValue and stay whole. The C1/C2 and ATER/Cont. row names are made as figures too, since
  // they change at run time.
  QLabel* cell = kind == Cell::kFigure ? MakeValue(parent, name, text)
                                       : MakeLabel(parent, name, text);
  // Sunken panel, centred text and the fixed 19-pixel height give each cell of the three grid rows
  // the same boxed look, whatever text a cell holds.
  cell->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  cell->setAlignment(Qt::AlignCenter);
  cell->setFixedHeight(kRowHeight);
  return cell;
}

// A widget and what it holds drawn in their enabled colours while they are disabled: a
// disabled widget still takes no input.
void DrawEnabledWhenDisabled(QWidget* widget) {
  // Starts from the widget's current palette and overwrites only the Disabled group, so the Active
  // and Inactive colours stay as they were.
  QPalette palette = widget->palette();
  // Walks every colour role from 0 up to NColorRoles, so text, window, base and button colours are
  // all copied, not just the text colour.
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    palette.setBrush(QPalette::Disabled, r, palette.brush(QPalette::Active, r));
  }
  // Child widgets that set no palette of their own inherit this one. That is why a call on pgInfo
  // also covers the labels on its pages.
  widget->setPalette(palette);
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, bool checked) {
  // The elided check box class, so a long translated caption is cut instead of widening the
  // fixed-width settings panel.
  auto* box = new ui::ElidedCheckBox(text, parent);
  box->setObjectName(QLatin1String(name));
  box->setChecked(checked);
  return box;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& text, bool checked) {
  // Radio buttons made under the same parent are exclusive with each other by Qt's default, so
  // checking one unchecks its siblings.
  auto* radio = new ui::ElidedRadioButton(text, parent);
  radio->setObjectName(QLatin1String(name));
  radio->setChecked(checked);
  return radio;
}

SpinEdit* MakeSpin(QWidget* parent, const char* name, const QString& text, int64_t minimum,
                   int64_t maximum, int base = 10) {
  // The range is set before the base and the text. The LBA fields, for example, get the range 0 to
  // 99999999, then base 16, then their starting "0".
  auto* spin = new SpinEdit(parent);
  spin->setObjectName(QLatin1String(name));
  spin->SetRange(minimum, maximum);
  spin->SetBase(base);
  spin->SetText(text);
  // One pixel taller than the 19-pixel rows of the small controls.
  spin->setFixedHeight(kRowHeight + 1);
  return spin;
}

QToolButton* MakeTextButton(QWidget* parent, const char* name, const QString& text,
                            const QString& hint = QString()) {
  // Text-only elided tool button. A tooltip is set only when a hint is given, so the range group's
  // Check Size buttons have none.
  auto* button = new ui::ElidedToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  if (!hint.isEmpty()) button->setToolTip(hint);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

// A picture button; its hint names it for the user.
QToolButton* MakePictureButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                               const QString& hint, const QString& accessibleName) {
  // Unlike the text buttons, this is a plain QToolButton: an icon has nothing to elide.
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  // The icon comes from the parent's style, so it follows the platform theme rather than a bundled
  // image.
  button->setIcon(parent->style()->standardIcon(icon));
  if (!hint.isEmpty()) button->setToolTip(hint);
  // The accessible name is set even when the hint is empty. For cmdTxRate and cmdSeekTest it is
  // the only name the button carries.
  button->setAccessibleName(accessibleName);
  // Auto-raise draws the button flat until the pointer is over it, as tool-bar buttons usually
  // look.
  button->setAutoRaise(true);
  return button;
}

QFrame* MakeDivider(QWidget* parent) {
  // A sunken vertical line that separates groups of top-bar buttons: start/stop/save,
  // split/combine and setup/update.
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QAction* MakeAction(QMenu* menu, const char* name, const QString& text) {
  // The menu creates and owns the action. Only the object name is added here, so language files
  // and lookups can reach it.
  auto* action = menu->addAction(text);
  action->setObjectName(QLatin1String(name));
  return action;
}

QGridLayout* CompactGrid(QWidget* parent) {
  // Narrow margins of 6 pixels at the sides and 4 at top and bottom fit the groups into the
  // 189-pixel side panel.
  auto* grid = new QGridLayout(parent);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setHorizontalSpacing(3);
  grid->setVerticalSpacing(2);
  return grid;
}

// The "Test range" group of the BLER and ATER/ADER settings; the digit ends the names.
struct RangeControls {
  // Filled by MakeRangeGroup and then copied one by one into the window's members. The BLER page's
  // copies end in 0 and the ATER/ADER page's in 1.
  QRadioButton *autoDetect, *msfMode, *lbaMode;
  QToolButton* checkSize;
  SpinEdit *ms, *ss, *fs, *me, *se, *fe, *lbas, *lbae;
};

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& title) {
  // Group boxes use the elided class as well, so a long translated title does not widen the panel.
  auto* group = new ui::ElidedGroupBox(title, parent);
  group->setObjectName(QLatin1String(name));
  return group;
}

QGroupBox* MakeRangeGroup(QWidget* parent, char digit, const QString& checkSizeText,
                          RangeControls* out) {
  // Appends the digit to each base name. For example, digit '0' with "txtMS" gives "txtMS0", the
  // same name as the member the field is copied into.
  auto name = [digit](const char* base) { return QByteArray(base) + digit; };
  // The spaces around the title are part of the text, as with the other group titles in this file.
  QGroupBox* group = MakeGroup(parent, name("grpRange"), QStringLiteral(" Test Range "));
  // Narrow margins: the four-digit minutes, the seconds and the frames need the row.
  auto* column = new QVBoxLayout(group);
  // Only 4-pixel margins and 2-pixel spacing inside this group.
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(2);

  // Auto Detect starts checked. The MSF and LBA radios start unchecked, and all three are
  // exclusive within the group.
  out->autoDetect = MakeRadio(group, name("optAutoDetect"), QStringLiteral("Auto Detect"), true);
  out->checkSize = MakeTextButton(group, name("cmdChkDiscSize"), checkSizeText);
  out->msfMode = MakeRadio(group, name("optMSFMode"), QStringLiteral("MSF Mode"), false);
  out->lbaMode = MakeRadio(group, name("optLBAMode"), QStringLiteral("LBA Mode"), false);
  // Minutes run to 9999, seconds to 59 and frames to 74: 75 frames to a second, as in CD
  // addressing.
  out->ms = MakeSpin(group, name("txtMS"), QStringLiteral("0"), 0, 9999);
  // The start defaults to 00:02:00, the address of LBA 0 on a CD, because the first two seconds
  // come before it.
  out->ss = MakeSpin(group, name("txtSS"), QStringLiteral("2"), 0, 59);
  out->fs = MakeSpin(group, name("txtFS"), QStringLiteral("0"), 0, 74);
  out->me = MakeSpin(group, name("txtME"), QStringLiteral("0"), 0, 9999);
  out->se = MakeSpin(group, name("txtSE"), QStringLiteral("0"), 0, 59);
  out->fe = MakeSpin(group, name("txtFE"), QStringLiteral("0"), 0, 74);
  // Block addresses are edited in hexadecimal (base 16), which is why their unit label reads "h".
  out->lbas = MakeSpin(group, name("txtLBAS"), QStringLiteral("0"), 0, 99999999, 16);
  out->lbae = MakeSpin(group, name("txtLBAE"), QStringLiteral("0"), 0, 99999999, 16);
  // An LBA is shown as its unsigned 32-bit form, a start before 00:02:00 as FFFFFF6A.
  out->lbas->SetDigits(8);
  out->lbae->SetDigits(8);

  // The Auto Detect radio takes the stretch, and the size button keeps its own width at the right
  // end of the row.
  auto* detect = new QHBoxLayout;
  detect->setSpacing(3);
  detect->addWidget(out->autoDetect, 1);
  detect->addWidget(out->checkSize);
  column->addLayout(detect);
  auto* modes = new QHBoxLayout;
  modes->setSpacing(3);
  // Equal stretch gives the MSF and LBA radios half of the row each.
  modes->addWidget(out->msfMode, 1);
  modes->addWidget(out->lbaMode, 1);
  column->addLayout(modes);

  // Columns: caption, minutes, seconds, frames. The block addresses span the minutes
  // and seconds, with their "h" beside them.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(2);
  // Rows 0 and 1 hold the MSF start and end, rows 2 and 3 the LBA start and end, each with its
  // caption in column 0.
  grid->addWidget(MakeLabel(group, name("lblMSFStart"), QStringLiteral("Start")), 0, 0);
  grid->addWidget(out->ms, 0, 1);
  grid->addWidget(out->ss, 0, 2);
  grid->addWidget(out->fs, 0, 3);
  grid->addWidget(MakeLabel(group, name("lblMSFEnd"), QStringLiteral("End")), 1, 0);
  grid->addWidget(out->me, 1, 1);
  grid->addWidget(out->se, 1, 2);
  grid->addWidget(out->fe, 1, 3);
  grid->addWidget(MakeLabel(group, name("lblLBAStart"), QStringLiteral("Start")), 2, 0);
  // The LBA field spans columns 1 and 2, the width of the minutes and seconds fields, and its "h"
  // takes the frames column.
  grid->addWidget(out->lbas, 2, 1, 1, 2);
  grid->addWidget(MakeLabel(group, name("lblLBAStartUnit"), QStringLiteral("h")), 2, 3);
  grid->addWidget(MakeLabel(group, name("lblLBAEnd"), QStringLiteral("End")), 3, 0);
  grid->addWidget(out->lbae, 3, 1, 1, 2);
  grid->addWidget(MakeLabel(group, name("lblLBAEndUnit"), QStringLiteral("h")), 3, 3);
  // The fields keep their width; room to spare goes to the right of them.
  grid->setColumnStretch(4, 1);
  column->addLayout(grid);
  return group;
}

// The grid of figures of the BLER and ATER/ADER status pages.
struct FigureGrid {
  // curMax heads the figure columns. name, cur, avg and tot make up the two metric rows, in that
  // order from left to right.
  QLabel *curMax, *name1, *cur1, *avg1, *tot1, *name2, *cur2, *avg2, *tot2;
};

QWidget* MakeFigureGrid(QWidget* parent, char digit, const QString& first,
                        const QString& second, FigureGrid* out) {
  // Same naming as the range group. Digit '1' with "lblCurC1" gives "lblCurC11", the ATER/ADER
  // page's first current figure.
  auto name = [digit](const char* base) { return QByteArray(base) + digit; };
  auto* box = new QWidget(parent);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  // Empty top-left cell without a name, kept only for the frame drawn in the corner.
  grid->addWidget(MakeCell(box, nullptr, QString()), 0, 0);
  // Made as a figure because its text changes at run time. BuildLayout lists lblCurMax0 and
  // lblCurMax1 among the texts no language file may overwrite.
  out->curMax = MakeCell(box, name("lblCurMax"), QStringLiteral("Cur."), Cell::kFigure);
  grid->addWidget(out->curMax, 0, 1);
  grid->addWidget(MakeCell(box, name("lblAvgHead"), QStringLiteral("Avg.")), 0, 2);
  grid->addWidget(MakeCell(box, name("lblTotHead"), QStringLiteral("Total")), 0, 3);
  // The row names are figures for the same reason. BuildLayout marks lblStatusC10, C20, C11 and
  // C21 untranslated.
  out->name1 = MakeCell(box, name("lblStatusC1"), first, Cell::kFigure);
  out->cur1 = MakeCell(box, name("lblCurC1"), QStringLiteral("0"), Cell::kFigure);
  out->avg1 = MakeCell(box, name("lblAvgC1"), QStringLiteral("0.0"), Cell::kFigure);
  out->tot1 = MakeCell(box, name("lblTotC1"), QStringLiteral("0"), Cell::kFigure);
  out->name2 = MakeCell(box, name("lblStatusC2"), second, Cell::kFigure);
  out->cur2 = MakeCell(box, name("lblCurC2"), QStringLiteral("0"), Cell::kFigure);
  out->avg2 = MakeCell(box, name("lblAvgC2"), QStringLiteral("0.0"), Cell::kFigure);
  out->tot2 = MakeCell(box, name("lblTotC2"), QStringLiteral("0"), Cell::kFigure);
  QLabel* row1[] = {out->name1, out->cur1, out->avg1, out->tot1};
  QLabel* row2[] = {out->name2, out->cur2, out->avg2, out->tot2};
  // Rows 1 and 2 get name, current, average and total in columns 0 to 3, under the header row 0.
  for (int c = 0; c < 4; ++c) {
    grid->addWidget(row1[c], 1, c);
    grid->addWidget(row2[c], 2, c);
  }
  // Stretch 4 for the name column and 5 for each figure column. Of 19 shares of spare width, the
  // name column gets 4 and each figure column 5.
  grid->setColumnStretch(0, 4);
  for (int c = 1; c < 4; ++c) grid->setColumnStretch(c, 5);
  return box;
}

// One "Caption - value unit" line of a " Current " group.
void AddCurrentRow(QGridLayout* grid, int row, QWidget* parent, const char* captionName,
                   const QString& caption, QLabel* value, const QString& unit) {
  // The caption is right-aligned so that it ends just before its value in column 1.
  QLabel* captionLabel = MakeLabel(parent, captionName, caption);
  captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(captionLabel, row, 0);
  // Values are right-aligned too, so the figures of successive rows line up on their last digit.
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (unit.isEmpty()) {
    // A value without a unit may take the unit's column too: the position's text,
    // "79:59:55 (57D96h)", would otherwise squeeze every caption above and below it.
    grid->addWidget(value, row, 1, 1, 2);
  } else {
    // With a unit, the value keeps column 1 and the unit takes column 2.
    grid->addWidget(value, row, 1);
    // Named after its value, so that a language file can reach it.
    grid->addWidget(MakeLabel(parent, (value->objectName() + QStringLiteral("Unit")).toLatin1(), unit),
                    row, 2);
  }
}

QGroupBox* MakeCurrentGroup(QWidget* parent, const char* name) {
  // Every status page's live group uses this title; only the object name tells them apart.
  return MakeGroup(parent, name, QStringLiteral(" Current "));
}

// A page of pgSetting or pgInfo: the controls stack from the top.
QVBoxLayout* PageColumn(QWidget* page) {
  // Margins of 4 and spacing of 3. Each page adds a stretch after its last group, which keeps the
  // controls at the top.
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(3);
  return column;
}

}  // namespace

void TfrmMain::BuildLayout() {
  // This title is also the bold, underlined caption that DrawReportHeader writes at the top of
  // saved pictures.
  setWindowTitle(QStringLiteral("Brivel2"));

  // The top bar sits in the client area's own column rather than in the menu-bar slot,
  // whose width the window's minimum would not take in: so the window cannot be made
  // narrower than its tool bar.
  auto* client = new QWidget(this);
  // The client widget becomes the central widget. It stacks the top bar above pnlBG with no
  // margins or spacing.
  client->setObjectName(QStringLiteral("pnlClient"));
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(BuildTopBar());
  pnlBG = new QWidget(client);
  pnlBG->setObjectName(QStringLiteral("pnlBG"));
  // Stretch 1 gives pnlBG all the height left over after the top bar.
  column->addWidget(pnlBG, 1);
  setCentralWidget(client);
  // pnlBG must exist before these calls, since the tab widgets are created as its children. The
  // calls must also come before the lines below, which use pgInfo, pgSetting and pgFun.
  BuildTestPages();
  BuildSettingPages();
  BuildInfoPages();
  // While a test runs the busy state disables the pages, so that no setting changes; the
  // live figures written meanwhile are drawn as readable text all the same: the figures
  // pages, and the transfer-rate and seek figures of the Performance settings.
  DrawEnabledWhenDisabled(pgInfo);
  // findChildren searches the whole page, so every label of the Performance settings gets the
  // enabled colours: captions and "X"/"ms" units as well as figures.
  for (QLabel* figure : pgSetting->widget(kPagePerf)->findChildren<QLabel*>())
    DrawEnabledWhenDisabled(figure);
  // The window's minimum size follows from its layout, and so from the texts it shows:
  // the top bar and status bar need their controls' room, and the background panel
  // the side panels' fixed heights (the Performance page's are the same in sum) beside
  // the narrowest test pages. Never below the layout's own minimum width.
  const int sideHeight = InfoTop + InfoHeight + 5;
  // pgSetting has a fixed width of 189. With, say, a test-page hint of 300 pixels, the minimum
  // width is 189 + 15 + 300 = 504. The result is never less than 200.
  pnlBG->setMinimumSize(
      std::max(kMinimumWidth, pgSetting->width() + 15 + pgFun->minimumSizeHint().width()),
      sideHeight);

  Sbar = new QStatusBar(this);
  Sbar->setObjectName(QStringLiteral("Sbar"));
  // The size grip lets the window be resized from the status bar's corner.
  Sbar->setSizeGripEnabled(true);
  // Panel 0 (300 pixels at the design size) takes the room to spare, up to 600; a
  // narrower window may squeeze it. A text too long for its panel is cut with "…" and
  // shown whole in the tooltip.
  statusPanels_[0] = ui::AddStatusPanel(Sbar, 0);
  statusPanels_[0]->setMinimumWidth(120);
  statusPanels_[0]->setMaximumWidth(600);
  // Panels 1 and 2 are added after panel 0 and are stored at those indexes of statusPanels_.
  statusPanels_[1] = ui::AddStatusPanel(Sbar, 360);
  statusPanels_[2] = ui::AddStatusPanel(Sbar, 100);
  setStatusBar(Sbar);

  // The timers are only created and given their intervals here, 2000 ms and 1000 ms. A QTimer does
  // not run until it is started.
  tmrCheckDisc = new QTimer(this);
  tmrCheckDisc->setObjectName(QStringLiteral("tmrCheckDisc"));
  tmrCheckDisc->setInterval(2000);
  tmrUpdateTray = new QTimer(this);
  tmrUpdateTray->setObjectName(QStringLiteral("tmrUpdateTray"));
  tmrUpdateTray->setInterval(1000);

  BuildChartMenus();

  // The tray icon is hidden until shown. Its standard CD-drive icon is also used as the window
  // icon, so the two match.
  trayIcon_ = new QSystemTrayIcon(this);
  trayIcon_->setObjectName(QStringLiteral("trayIcon"));
  trayIcon_->setIcon(style()->standardIcon(QStyle::SP_DriveCDIcon));
  setWindowIcon(trayIcon_->icon());

  // Texts the program writes as it runs stay out of the language files, so that
  // applying a file never overwrites a figure or a list.
  for (int i = 0; i <= static_cast<int>(LabelId::lblLTLAvg); ++i)
    Label(static_cast<LabelId>(i))->setProperty(ui::kUntranslatedProperty, true);
  // Marks controls whose texts or item lists the program writes: the grid row names, the
  // current-maximum headers, the drive list and both speed lists.
  for (QWidget* runtime : std::initializer_list<QWidget*>{
           lblStatusC10, lblStatusC20, lblStatusC11, lblStatusC21, lblCurMax0, lblCurMax1,
           cboDrives, cboSpeed0, cboSpeed1})
    runtime->setProperty(ui::kUntranslatedProperty, true);

  // Resized to the design size last, after the minimum sizes above are set.
  resize(kDesignWidth, kDesignHeight);
}

QWidget* TfrmMain::BuildTopBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("pnlTop"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);

  // A non-native menu bar stays inside this row on every platform instead of moving to a
  // system-wide bar, which keeps it in the top bar's layout.
  mnuMain = new QMenuBar(bar);
  mnuMain->setObjectName(QStringLiteral("mnuMain"));
  mnuMain->setNativeMenuBar(false);
  File1 = mnuMain->addMenu(QStringLiteral("&Tools"));
  File1->setObjectName(QStringLiteral("File1"));
  File1->setToolTipsVisible(true);  // the Pelmora item's hint
  cmdBitSetting = MakeAction(File1, "cmdBitSetting", QStringLiteral("&Bit Setting"));
  cmdAtapi = MakeAction(File1, "cmdAtapi", QStringLiteral("&Atapi Command"));
  cmdPelmora = MakeAction(File1, "cmdPelmora", QStringLiteral("&Pelmora"));
  cmdPelmora->setToolTip(QStringLiteral("Pelmora/Dravento/Sulvane"));
  File1->addSeparator();
  cmdExit = MakeAction(File1, "cmdExit", QStringLiteral("E&xit"));
  Edit1 = mnuMain->addMenu(QStringLiteral("&Info"));
  Edit1->setObjectName(QStringLiteral("Edit1"));
  cmdDiscInfo = MakeAction(Edit1, "cmdDiscInfo", QStringLiteral("Dis&c"));
  cmdDriveInfo = MakeAction(Edit1, "cmdDriveInfo", QStringLiteral("Dri&ve"));
  cmdDiscLib = MakeAction(Edit1, "cmdDiscLib", QStringLiteral("Supported &Media"));
  Help1 = mnuMain->addMenu(QStringLiteral("&Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  cmdAbout = MakeAction(Help1, "cmdAbout", QStringLiteral("&About..."));
  cmdThanks = MakeAction(Help1, "cmdThanks", QStringLiteral("Thanks ..."));
  Driver1 = mnuMain->addMenu(QStringLiteral("&Driver"));
  Driver1->setObjectName(QStringLiteral("Driver1"));
  // SPTI and ASPI are checkable menu items. ASPI starts checked and SPTI unchecked.
  optSPTIDriver = MakeAction(Driver1, "optSPTIDriver", QStringLiteral("SPTI"));
  optSPTIDriver->setCheckable(true);
  optASPIDriver = MakeAction(Driver1, "optASPIDriver", QStringLiteral("ASPI"));
  optASPIDriver->setCheckable(true);
  optASPIDriver->setChecked(true);
  // A fixed horizontal policy keeps the menu bar at its size hint, so the drive list and buttons
  // follow right after it.
  mnuMain->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(mnuMain);
  row->addSpacing(6);

  cboDrives = new QComboBox(bar);
  cboDrives->setObjectName(QStringLiteral("cboDrives"));
  cboDrives->setEditable(false);
  // The drive list has a fixed width of 334 pixels, whatever its entries say.
  cboDrives->setFixedWidth(334);
  // The TypeWriter style hint makes Qt choose a fixed-pitch face when Courier New is not
  // installed.
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(12);  // 9 pt at 96 dots an inch
  cboDrives->setFont(mono);
  row->addWidget(cboDrives);
  row->addSpacing(6);

  // The tooltip "Start test " keeps its trailing space. The accessible name is the plain "Start
  // test".
  cmdStartTest = MakePictureButton(bar, "cmdStartTest", QStyle::SP_MediaPlay,
                                   QStringLiteral("Start test "), QStringLiteral("Start test"));
  cmdStopTest = MakePictureButton(bar, "cmdStopTest", QStyle::SP_MediaStop,
                                  QStringLiteral("Stop test !"), QStringLiteral("Stop test"));
  cmdSave = MakePictureButton(bar, "cmdSave", QStyle::SP_DialogSaveButton,
                              QStringLiteral("Save test result"), QStringLiteral("Save"));
  cmdSplit = MakePictureButton(bar, "cmdSplit", QStyle::SP_TitleBarUnshadeButton,
                               QStringLiteral("Split charts"), QStringLiteral("Split"));
  cmdCombine = MakePictureButton(bar, "cmdCombine", QStyle::SP_TitleBarShadeButton,
                                 QStringLiteral("Combine charts"), QStringLiteral("Combine"));
  cmdSetup = MakePictureButton(bar, "cmdSetup", QStyle::SP_FileDialogDetailedView,
                               QStringLiteral("Setup"), QStringLiteral("Setup"));
  cmdChkUpdate = MakePictureButton(bar, "cmdChkUpdate", QStyle::SP_BrowserReload,
                                   QStringLiteral("Check new version of Brivel"),
                                   QStringLiteral("Check new version"));
  // Buttons left to right: start, stop, save, divider, split, combine, divider, setup, update
  // check.
  row->addWidget(cmdStartTest);
  row->addWidget(cmdStopTest);
  row->addWidget(cmdSave);
  row->addWidget(MakeDivider(bar));
  row->addWidget(cmdSplit);
  row->addWidget(cmdCombine);
  row->addWidget(MakeDivider(bar));
  row->addWidget(cmdSetup);
  row->addWidget(cmdChkUpdate);
  // The final stretch takes the spare width, so everything stays packed at the left.
  row->addStretch(1);
  return bar;
}

void TfrmMain::BuildTestPages() {
  // The test pages are the visible chart area and are children of pnlBG, like the side panels.
  pgFun = new QTabWidget(pnlBG);
  pgFun->setObjectName(QStringLiteral("pgFun"));
  auto addPage = [this](const char* name, const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    pgFun->addTab(page, caption);
    // The window gets each page's events through its own event filter.
    page->installEventFilter(this);
    return page;
  };
  // Four tabs in this order: BLER, ATER/ADER, Performance, DOW. The settings and status panels
  // build their pages in the same order.
  tabBLER = addPage("tabBLER", QStringLiteral("BLER"));
  tabATIP = addPage("tabATIP", QStringLiteral("ATER/ADER"));
  tabPERF = addPage("tabPERF", QStringLiteral("Performance"));
  tabDOW = addPage("tabDOW", QStringLiteral("DOW"));

  auto makeChart = [](QWidget* page, const char* name, const QString& title) {
    auto* chart = new chart::Chart(page);
    chart->setObjectName(QLatin1String(name));
    // The title is passed as a one-element list.
    chart->SetTitle({title});
    return chart;
  };
  chBLER1 = makeChart(tabBLER, "chBLER1", QStringLiteral("C1"));
  chBLER2 = makeChart(tabBLER, "chBLER2", QStringLiteral("C2"));
  chATIP1 = makeChart(tabATIP, "chATIP1", QStringLiteral("ATER %"));
  chATIP2 = makeChart(tabATIP, "chATIP2", QStringLiteral("Cont. ATER"));
  chPERF = makeChart(tabPERF, "chPERF", QStringLiteral("CD Transfer Rate"));

  // The window keeps the series in unique_ptr members; the charts are handed plain pointers
  // through AddSeries.
  BLERSeries1 = std::make_unique<chart::BarSeries>();
  BLERSeries2 = std::make_unique<chart::BarSeries>();
  ATIPSeries1 = std::make_unique<chart::BarSeries>();
  ATIPSeries2 = std::make_unique<chart::BarSeries>();
  PERFSeries = std::make_unique<chart::LineSeries>();
  chBLER1->AddSeries(BLERSeries1.get());
  chBLER2->AddSeries(BLERSeries2.get());
  chATIP1->AddSeries(ATIPSeries1.get());
  chATIP2->AddSeries(ATIPSeries2.get());
  chPERF->AddSeries(PERFSeries.get());
  // The transfer-rate chart spans a fixed run of points against fixed speed axes.
  chPERF->BottomAxis().SetAutomatic(false);
  (void)chPERF->BottomAxis().SetMaximum(100);
  chPERF->BottomAxis().SetLabelStyle(chart::HorizontalAxis::LabelStyle::kNumbers);
  // Only the automatic maximum is turned off on the left and right axes, which are then fixed at
  // 60 below.
  chPERF->LeftAxis().SetAutomaticMaximum(false);
  chPERF->RightAxis().SetAutomaticMaximum(false);
  (void)chPERF->LeftAxis().SetMaximum(60);
  (void)chPERF->RightAxis().SetMaximum(60);
}

void TfrmMain::BuildSettingPages() {
  pgSetting = new QTabWidget(pnlBG);
  pgSetting->setObjectName(QStringLiteral("pgSetting"));
  // Same fixed 189-pixel width as pgInfo. BuildLayout adds this width to the window's minimum.
  pgSetting->setFixedWidth(kSidePanelWidth);
  auto addPage = [this](const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    // Every settings page gets the same tab caption, "Settings".
    pgSetting->addTab(page, QStringLiteral("Settings"));
    return page;
  };

  // BLER
  QWidget* page = addPage("tabSetting0");
  QVBoxLayout* column = PageColumn(page);
  chkRmvSP0 = MakeCheckBox(page, "chkRmvSP0", QStringLiteral("Remove the spike"), true);
  chkRmvSP0->setToolTip(QStringLiteral("Auto remove the spike(Mediatek chip's bug)"));
  // Realtime Chart on the BLER page is created but hidden and never placed in the column.
  chkRTChart0 = MakeCheckBox(page, "chkRTChart0", QStringLiteral("Realtime Chart"), false);
  chkRTChart0->setVisible(false);
  column->addWidget(chkRmvSP0);
  // The range is zero-initialised, then filled by MakeRangeGroup, then copied into the page-0
  // members.
  RangeControls range{};
  column->addWidget(MakeRangeGroup(page, '0', QStringLiteral("Check Size"), &range));
  optAutoDetect0 = range.autoDetect;
  optMSFMode0 = range.msfMode;
  optLBAMode0 = range.lbaMode;
  cmdChkDiscSize0 = range.checkSize;
  txtMS0 = range.ms;
  txtSS0 = range.ss;
  txtFS0 = range.fs;
  txtME0 = range.me;
  txtSE0 = range.se;
  txtFE0 = range.fe;
  txtLBAS0 = range.lbas;
  txtLBAE0 = range.lbae;
  {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(2, 0, 2, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    cboSpeed0 = new QComboBox(page);
    cboSpeed0->setObjectName(QStringLiteral("cboSpeed0"));
    // The sums a DVD scan takes.
    txtPISum0 = MakeSpin(page, "txtPISum0", QStringLiteral("8"), 1, 32767);
    txtPOSum0 = MakeSpin(page, "txtPOSum0", QStringLiteral("1"), 1, 32767);
    grid->addWidget(MakeLabel(page, "lblSpeed0", QStringLiteral("Speed")), 0, 0);
    // The speed list spans columns 1 and 2, under both the sum fields and their "ECC Blocks"
    // units.
    grid->addWidget(cboSpeed0, 0, 1, 1, 2);
    grid->addWidget(MakeLabel(page, "lblPISum0", QStringLiteral("PI Sum")), 1, 0);
    grid->addWidget(txtPISum0, 1, 1);
    grid->addWidget(MakeLabel(page, "lblPIBlocks0", QStringLiteral("ECC Blocks")), 1, 2);
    grid->addWidget(MakeLabel(page, "lblPOSum0", QStringLiteral("PIF Sum")), 2, 0);
    grid->addWidget(txtPOSum0, 2, 1);
    grid->addWidget(MakeLabel(page, "lblPOBlocks0", QStringLiteral("ECC Blocks")), 2, 2);
    // The sum fields keep their width; the unit beside them takes the room to spare.
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);
  }
  column->addStretch(1);

  // ATER/ADER
  page = addPage("tabSetting1");
  column = PageColumn(page);
  chkRTChart1 = MakeCheckBox(page, "chkRTChart1", QStringLiteral("Realtime Chart"), false);
  chkRTChart1->setToolTip(
      QStringLiteral("Realtime chart - It will reduce the precision of your scan seriously.\n"
                     "It is recommended not to check this option."));
  // Write on this page is a plain check box that starts unchecked.
  chkWrite1 = MakeCheckBox(page, "chkWrite1", QStringLiteral("Write"), false);
  column->addWidget(chkRTChart1);
  column->addWidget(chkWrite1);
  // Reset before reuse, so nothing from the BLER page's controls is left in it when the second
  // group fills it.
  range = {};
  column->addWidget(MakeRangeGroup(page, '1', QStringLiteral("Chk Raw Size"), &range));
  optAutoDetect1 = range.autoDetect;
  optMSFMode1 = range.msfMode;
  optLBAMode1 = range.lbaMode;
  cmdChkDiscSize1 = range.checkSize;
  txtMS1 = range.ms;
  txtSS1 = range.ss;
  txtFS1 = range.fs;
  txtME1 = range.me;
  txtSE1 = range.se;
  txtFE1 = range.fe;
  txtLBAS1 = range.lbas;
  txtLBAE1 = range.lbae;
  {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 0, 2, 0);
    cboSpeed1 = new QComboBox(page);
    cboSpeed1->setObjectName(QStringLiteral("cboSpeed1"));
    row->addWidget(MakeLabel(page, "lblSpeed1", QStringLiteral("Speed")));
    // The speed list takes the width left after its caption.
    row->addWidget(cboSpeed1, 1);
    column->addLayout(row);
  }
  column->addStretch(1);

  // Performance
  page = addPage("tabSetting2");
  column = PageColumn(page);
  {
    QGroupBox* group = MakeGroup(page, "grpTxRate", QStringLiteral(" Transfer Rate "));
    QGridLayout* grid = CompactGrid(group);
    // Both check boxes span all four columns in rows 0 and 1. The four figure rows follow in rows
    // 2 to 5.
    chkWrite2 = MakeCheckBox(group, "chkWrite2", QStringLiteral("Write Transfer Rate"), false);
    chkTestWrite = MakeCheckBox(group, "chkTestWrite", QStringLiteral("Simulation"), false);
    grid->addWidget(chkWrite2, 0, 0, 1, 4);
    grid->addWidget(chkTestWrite, 1, 0, 1, 4);
    struct Row {
      const char* captionName;
      const char* caption;
      QLabel** value;
      const char* valueName;
    } rows[] = {{"lblTxStartCap", "Start ", &lblTxStart, "lblTxStart"},
                {"lblTxCurCap", "Cur ", &lblTxCur, "lblTxCur"},
                {"lblTxEndCap", "End ", &lblTxEnd, "lblTxEnd"},
                {"lblTxAvgCap", "Avg ", &lblTxAvg, "lblTxAvg"}};
    // Writes each new label into its member through the stored pointer, then lays out caption,
    // value and unit in columns 0 to 2 of row 2 + i.
    for (int i = 0; i < 4; ++i) {
      *rows[i].value = MakeValue(group, rows[i].valueName, QStringLiteral("0.0"));
      AddCurrentRow(grid, 2 + i, group, rows[i].captionName, QLatin1String(rows[i].caption),
                    *rows[i].value, QStringLiteral("X"));
    }
    // An empty hint gives this button no tooltip, only an accessible name.
    cmdTxRate = MakePictureButton(group, "cmdTxRate", QStyle::SP_MediaPlay, QString(),
                                  QStringLiteral("Transfer rate test"));
    cmdTxRate->setIconSize(QSize(24, 24));
    // Spans the four figure rows 2 to 5 in column 3, centred beside Start, Cur, End and Avg.
    grid->addWidget(cmdTxRate, 2, 3, 4, 1, Qt::AlignCenter);
    grid->setColumnStretch(1, 1);
    column->addWidget(group);
  }
  {
    QGroupBox* group = MakeGroup(page, "grpSeek", QStringLiteral(" Seek Time Test "));
    QGridLayout* grid = CompactGrid(group);
    grid->setVerticalSpacing(0);
    struct Seek {
      QToolButton** button;
      const char* name;
      const char* caption;
      const char* hint;
      QLabel** max;
      const char* maxName;
      QLabel** avg;
      const char* avgName;
    } seeks[] = {
        {&cmdFullSeek, "cmdFullSeek", "Full Stroke", "Full stroke access time", &lblFullMax,
         "lblFullMax", &lblFullAvg, "lblFullAvg"},
        {&cmd13Seek, "cmd13Seek", "1/3 Stroke", "1/3 stroke access time", &lbl13Max,
         "lbl13Max", &lbl13Avg, "lbl13Avg"},
        {&cmdRandSeek, "cmdRandSeek", "Random", "Random access time", &lblRandMax,
         "lblRandMax", &lblRandAvg, "lblRandAvg"},
        {&cmdLTLSeek, "cmdLTLSeek", "LTL Random", "Layer to layer random access time",
         &lblLTLMax, "lblLTLMax", &lblLTLAvg, "lblLTLAvg"},
    };
    // Each seek test takes two grid rows: Full Stroke rows 0–1, 1/3 Stroke 2–3, Random 4–5 and LTL
    // Random 6–7. That leaves row 8 for cmdSeekTest.
    int row = 0;
    for (const Seek& seek : seeks) {
      *seek.button = MakeTextButton(group, seek.name, QLatin1String(seek.caption),
                                    QLatin1String(seek.hint));
      (*seek.button)->setFixedWidth(72);
      // The test button spans its pair of rows and is centred between its Max and Avg lines.
      grid->addWidget(*seek.button, row, 0, 2, 1, Qt::AlignVCenter);
      *seek.max = MakeValue(group, seek.maxName, QStringLiteral("0.0"));
      *seek.avg = MakeValue(group, seek.avgName, QStringLiteral("0.0"));
      // Captions and units are named from their figure. For example, lblFullMax gives
      // "lblFullMaxCap" and "lblFullMaxUnit".
      const QByteArray maxName(seek.maxName), avgName(seek.avgName);
      grid->addWidget(MakeLabel(group, maxName + "Cap", QStringLiteral("Max ")), row, 1);
      grid->addWidget(*seek.max, row, 2, Qt::AlignRight);
      grid->addWidget(MakeLabel(group, maxName + "Unit", QStringLiteral("ms")), row, 3);
      grid->addWidget(MakeLabel(group, avgName + "Cap", QStringLiteral("Avg ")), row + 1, 1);
      grid->addWidget(*seek.avg, row + 1, 2, Qt::AlignRight);
      grid->addWidget(MakeLabel(group, avgName + "Unit", QStringLiteral("ms")), row + 1, 3);
      row += 2;
    }
    cmdSeekTest = MakePictureButton(group, "cmdSeekTest", QStyle::SP_MediaPlay, QString(),
                                    QStringLiteral("Seek tests"));
    cmdSeekTest->setIconSize(QSize(24, 24));
    // The start button spans all four columns of row 8 and sits at the right.
    grid->addWidget(cmdSeekTest, row, 0, 1, 4, Qt::AlignRight);
    // Column 2, the figures, takes the spare width, so the captions and "ms" units keep their
    // size.
    grid->setColumnStretch(2, 1);
    column->addWidget(group);
  }
  column->addStretch(1);

  // The fourth page has no controls, for the DOW tab.
  addPage("tabSetting3");
}

void TfrmMain::BuildInfoPages() {
  pgInfo = new QTabWidget(pnlBG);
  pgInfo->setObjectName(QStringLiteral("pgInfo"));
  // Same fixed width as pgSetting. These pages are drawn with enabled colours even while disabled.
  pgInfo->setFixedWidth(kSidePanelWidth);
  auto addPage = [this](const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    // Every status page gets the same tab caption, "Status".
    pgInfo->addTab(page, QStringLiteral("Status"));
    return page;
  };

  // BLER
  QWidget* page = addPage("tabInfo0");
  QVBoxLayout* column = PageColumn(page);
  // Zero-initialised, filled by MakeFigureGrid, then copied into the page-0 members.
  FigureGrid figures{};
  column->addWidget(MakeFigureGrid(page, '0', QStringLiteral("C1"), QStringLiteral("C2"), &figures));
  lblCurMax0 = figures.curMax;
  lblStatusC10 = figures.name1;
  lblCurC10 = figures.cur1;
  lblAvgC10 = figures.avg1;
  lblTotC10 = figures.tot1;
  lblStatusC20 = figures.name2;
  lblCurC20 = figures.cur2;
  lblAvgC20 = figures.avg2;
  lblTotC20 = figures.tot2;
  {
    QGroupBox* group = MakeCurrentGroup(page, "grpCurrent0");
    QGridLayout* grid = CompactGrid(group);
    grid->setVerticalSpacing(0);
    lblSampling0 = MakeValue(group, "lblSampling0", QStringLiteral("0"));
    lblErrors0 = MakeValue(group, "lblErrors0", QStringLiteral("0"));
    lblCurSpeedX0 = MakeValue(group, "lblCurSpeedX0", QStringLiteral("00.0"));
    lblCurSpeedKB0 = MakeValue(group, "lblCurSpeedKB0", QStringLiteral("(0 KB/s)"));
    // The KB/s figure is created hidden and is not placed in the grid.
    lblCurSpeedKB0->setVisible(false);
    lblCurPos0 = MakeValue(group, "lblCurPos0", QStringLiteral("00:02:00 (0)"));
    lblProgress0 = MakeValue(group, "lblProgress0", QStringLiteral("000.0"));
    // Rows without a unit, such as Sampling, Errors and Position, let their value span columns 1
    // and 2.
    AddCurrentRow(grid, 0, group, "lblSamplingCap0", QStringLiteral("Sampling -"), lblSampling0, {});
    AddCurrentRow(grid, 1, group, "lblErrorsCap0", QStringLiteral("Errors -"), lblErrors0, {});
    AddCurrentRow(grid, 2, group, "lblSpeedCap0", QStringLiteral("Speed -"), lblCurSpeedX0,
                  QStringLiteral("X"));
    AddCurrentRow(grid, 3, group, "lblPositionCap0", QStringLiteral("Position -"), lblCurPos0, {});
    AddCurrentRow(grid, 4, group, "lblProgressCap0", QStringLiteral("Progress -"), lblProgress0,
                  QStringLiteral("%"));
    grid->setColumnStretch(1, 1);
    column->addWidget(group);
  }
  column->addStretch(1);

  // ATER/ADER
  page = addPage("tabInfo1");
  column = PageColumn(page);
  // Reset before the ATER/ADER page fills it again.
  figures = {};
  column->addWidget(
      MakeFigureGrid(page, '1', QStringLiteral("ATER"), QStringLiteral("Cont."), &figures));
  lblCurMax1 = figures.curMax;
  lblStatusC11 = figures.name1;
  lblCurC11 = figures.cur1;
  lblAvgC11 = figures.avg1;
  lblTotC11 = figures.tot1;
  lblStatusC21 = figures.name2;
  lblCurC21 = figures.cur2;
  lblAvgC21 = figures.avg2;
  lblTotC21 = figures.tot2;
  {
    QGroupBox* group = MakeCurrentGroup(page, "grpCurrent1");
    QGridLayout* grid = CompactGrid(group);
    grid->setVerticalSpacing(0);
    lblCurSpeedX1 = MakeValue(group, "lblCurSpeedX1", QStringLiteral("00.0"));
    lblCurSpeedKB1 = MakeValue(group, "lblCurSpeedKB1", QStringLiteral("(0 KB/s)"));
    lblCurSpeedKB1->setVisible(false);
    lblCurPos1 = MakeValue(group, "lblCurPos1", QStringLiteral("00:02:00 (0)"));
    lblProgress1 = MakeValue(group, "lblProgress1", QStringLiteral("000.0"));
    AddCurrentRow(grid, 0, group, "lblSpeedCap1", QStringLiteral("Speed -"), lblCurSpeedX1,
                  QStringLiteral("X"));
    AddCurrentRow(grid, 1, group, "lblPositionCap1", QStringLiteral("Position -"), lblCurPos1, {});
    AddCurrentRow(grid, 2, group, "lblProgressCap1", QStringLiteral("Progress -"), lblProgress1,
                  QStringLiteral("%"));
    grid->setColumnStretch(1, 1);
    column->addWidget(group);
  }
  column->addStretch(1);

  // Performance
  page = addPage("tabInfo2");
  column = PageColumn(page);
  {
    QGroupBox* group = MakeCurrentGroup(page, "grpCurrent2");
    QGridLayout* grid = CompactGrid(group);
    // The Performance status page has a progress row only.
    lblProgress2 = MakeValue(group, "lblProgress2", QStringLiteral("000.0"));
    AddCurrentRow(grid, 0, group, "lblProgressCap2", QStringLiteral("Progress -"), lblProgress2,
                  QStringLiteral("%"));
    grid->setColumnStretch(1, 1);
    column->addWidget(group);
  }
  column->addStretch(1);

  // The empty fourth status page, matching the DOW tab.
  addPage("tabInfo3");
}

void TfrmMain::BuildChartMenus() {
  struct ChartMenuPlan {
    // menu points at the window's ChartMenu member to fill. suffix ends every object name. bler
    // adds the three error items.
    ChartMenu* menu;
    const char* suffix;
    bool bler;
  } plans[] = {{&mnuPopC10, "C10", true},
               {&mnuPopC20, "C20", true},
               {&mnuPopC11, "C11", false},
               {&mnuPopC21, "C21", false}};
  for (const ChartMenuPlan& plan : plans) {
    // For example, base "mnuPop" with suffix "C10" gives "mnuPopC10".
    auto named = [&plan](const char* base) {
      return QLatin1String(base) + QLatin1String(plan.suffix);
    };
    ChartMenu& m = *plan.menu;
    // The window is the menu's parent, so the menu is destroyed with the window.
    m.menu = new QMenu(this);
    m.menu->setObjectName(named("mnuPop"));
    // Adds an action to the current plan's menu and names it with the base and that plan's suffix.
    auto add = [&](const char* base, const QString& text) {
      QAction* action = m.menu->addAction(text);
      action->setObjectName(named(base));
      return action;
    };
    m.cmdSetTitle = add("cmdSetTitle", QStringLiteral("Set title"));
    m.cmdSetLineColor = add("cmdSetLineColor", QStringLiteral("Set line color"));
    m.cmdLog = add("cmdLog", QStringLiteral("Logrithm diagram"));
    m.cmdLog->setCheckable(true);
    m.cmdShowMarks = add("cmdShowMarks", QStringLiteral("Show marks"));
    m.cmdShowMarks->setCheckable(true);
    // Auto Y starts checked while Set Y axis maximum starts disabled, so the two items begin in
    // matching states.
    m.cmdAutoY = add("cmdAutoY", QStringLiteral("Auto Y axis"));
    m.cmdAutoY->setCheckable(true);
    m.cmdAutoY->setChecked(true);
    m.cmdSetYMax = add("cmdSetYMax", QStringLiteral("Set Y axis maximum"));
    m.cmdSetYMax->setEnabled(false);
    // Only the BLER menus get the error-colour, error-value and delete-highest items; the other
    // two menus' pointers for them are never set here.
    if (plan.bler) {
      m.cmdSetErrColor = add("cmdSetErrColor", QStringLiteral("Set error color"));
      m.cmdSetErrValue = add("cmdSetErrValue", QStringLiteral("Set error value"));
      m.cmdDelHighest = add("cmdDelHighest", QStringLiteral("Delete the highest value"));
    }
  }
}
