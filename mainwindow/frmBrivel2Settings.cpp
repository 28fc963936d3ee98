// The main window's settings in the registry: loaded once at start-up, saved when the
// window is destroyed; the speed choices are written the moment they are made.
//
// Values under the program's key (defaults in brackets):
//   "SPTI" (0)                      transport at start, read by the start-up
//   "LAST_DRIVE" (0)                line of the selected drive
//   "BLER_SPEED_CD", "BLER_SPEED_DVD", "ATIP_SPEED_CD", "ATIP_SPEED_DVD" (0)
//   "BLER_ERROR_VALUE" (1), "BLER_ERROR_COLOR" (0x008000), "BLER1_COLOR" (0xFF0000),
//   "BLER2_COLOR" (0x0000FF), and the same four for "ATIP"
//   "<chart>_LOGARITHMIC" (0), "<chart>_MARK" (0), "<chart>_YAUTO" (1), "<chart>_YMAX" (300)
//       for the charts BLER1, BLER2, ATIP1 and ATIP2
//   "PI_SUM" ("8"), "PO_SUM" ("1")  texts of the two sum boxes (PI_SUM: the user's, never
//                                   the 1 that a BD shows)
//   "BLER_REMOVE_SINGULAR" (1), "ATIP_REALTIME" (0), "ATIP_WRITE" (1), "PERF_WRITE" (0),
//   "PERF_TESTWRITE" (1)           the option boxes (PERF_WRITE: the user's, never the
//                                   tick a blank disc forces for a run)
//   "ShowSummaryReport" (1)         read here, written by the setup dialog
#include <QAction>
#include <QCheckBox>
#include <QComboBox>

#include <cmath>

#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Settings.h"

namespace {

// One of the four bar charts with its settings' names and its pop-up menu.
struct ChartSettings {
  const char* prefix;  // "BLER1" ...
  chart::Chart* chart;
  chart::Series* series;
  TfrmMain::ChartMenu* menu;
};

// An axis maximum as the DWORD it is stored as: truncated toward zero and held within
// 0 to 4294967295, so that a negative or huge maximum cannot wrap around.
uint32_t MaximumAsDword(double maximum) {
  if (!(maximum > 0)) return 0;  // also NaN
  if (maximum >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::trunc(maximum));
}

}  // namespace

void TfrmMain::LoadSettings() {
  const std::string section = ui::kRegistrySection;
  auto readInt = [&](const char* name, uint32_t fallback) {
    return OsInfo.RegReadInt(section, name, fallback);
  };
  auto readFlag = [&](const char* name, uint32_t fallback) { return readInt(name, fallback) != 0; };

  const uint32_t lastDrive = readInt("LAST_DRIVE", 0);
  if (lastDrive < static_cast<uint32_t>(cboDrives->count()))
    cboDrives->setCurrentIndex(static_cast<int>(lastDrive));

  BlerSpeedCd = static_cast<int32_t>(readInt("BLER_SPEED_CD", 0));
  BlerSpeedDvd = static_cast<int32_t>(readInt("BLER_SPEED_DVD", 0));
  AtipSpeedCd = static_cast<int32_t>(readInt("ATIP_SPEED_CD", 0));
  AtipSpeedDvd = static_cast<int32_t>(readInt("ATIP_SPEED_DVD", 0));

  cboDrivesChange();

  BlerErrorValue = static_cast<int32_t>(readInt("BLER_ERROR_VALUE", 1));
  BlerErrorColor = static_cast<int32_t>(readInt("BLER_ERROR_COLOR", 0x008000));
  Bler1Color = static_cast<int32_t>(readInt("BLER1_COLOR", 0xFF0000));
  Bler2Color = static_cast<int32_t>(readInt("BLER2_COLOR", 0x0000FF));
  AtipErrorValue = static_cast<int32_t>(readInt("ATIP_ERROR_VALUE", 1));
  AtipErrorColor = static_cast<int32_t>(readInt("ATIP_ERROR_COLOR", 0x008000));
  Atip1Color = static_cast<int32_t>(readInt("ATIP1_COLOR", 0xFF0000));
  Atip2Color = static_cast<int32_t>(readInt("ATIP2_COLOR", 0x0000FF));

  const ChartSettings charts[] = {{"BLER1", chBLER1, BLERSeries1.get(), &mnuPopC10},
                                  {"BLER2", chBLER2, BLERSeries2.get(), &mnuPopC20},
                                  {"ATIP1", chATIP1, ATIPSeries1.get(), &mnuPopC11},
                                  {"ATIP2", chATIP2, ATIPSeries2.get(), &mnuPopC21}};
  auto name = [](const ChartSettings& c, const char* suffix) {
    return std::string(c.prefix) + suffix;
  };
  for (const ChartSettings& c : charts)
    c.chart->LeftAxis().SetLogarithmic(readFlag(name(c, "_LOGARITHMIC").c_str(), 0));
  for (const ChartSettings& c : charts) {
    c.chart->RightAxis().SetLogarithmic(c.chart->LeftAxis().Logarithmic());
    c.menu->cmdLog->setChecked(c.chart->LeftAxis().Logarithmic());
  }
  for (const ChartSettings& c : charts) {
    c.series->SetMarksVisible(readFlag(name(c, "_MARK").c_str(), 0));
    c.menu->cmdShowMarks->setChecked(c.series->MarksVisible());
  }
  for (const ChartSettings& c : charts) {
    c.chart->LeftAxis().SetAutomaticMaximum(readFlag(name(c, "_YAUTO").c_str(), 1));
    c.chart->RightAxis().SetAutomaticMaximum(c.chart->LeftAxis().AutomaticMaximum());
    c.menu->cmdAutoY->setChecked(c.chart->LeftAxis().AutomaticMaximum());
    c.menu->cmdSetYMax->setEnabled(!c.menu->cmdAutoY->isChecked());
  }
  for (const ChartSettings& c : charts) {
    if (c.menu->cmdAutoY->isChecked()) continue;
    // Both axes end at it, as "Set Y axis maximum" sets them. A maximum an axis refuses
    // (below its minimum) leaves that axis as it was.
    const uint32_t maximum = readInt(name(c, "_YMAX").c_str(), 300);
    (void)c.chart->LeftAxis().SetMaximum(maximum);
    (void)c.chart->RightAxis().SetMaximum(maximum);
  }

  SetUserPiSum(QString::fromLocal8Bit(OsInfo.RegReadString(section, "PI_SUM", "8").c_str()));
  txtPOSum0->SetText(QString::fromLocal8Bit(OsInfo.RegReadString(section, "PO_SUM", "1").c_str()));

  chkRmvSP0->setChecked(readFlag("BLER_REMOVE_SINGULAR", 1));
  chkRTChart1->setChecked(readFlag("ATIP_REALTIME", 0));
  chkWrite1->setChecked(readFlag("ATIP_WRITE", 1));
  chkWrite2->setChecked(readFlag("PERF_WRITE", 0));
  chkTestWrite->setChecked(readFlag("PERF_TESTWRITE", 1));

  ShowReport = readFlag("ShowSummaryReport", 1);
}

void TfrmMain::SaveSettings() {
  const std::string section = ui::kRegistrySection;
  auto writeInt = [&](const std::string& name, uint32_t value) {
    OsInfo.RegWriteInt(section, name, value);
  };
  auto writeFlag = [&](const std::string& name, bool on) { writeInt(name, on ? 1 : 0); };

  writeInt("LAST_DRIVE", static_cast<uint32_t>(cboDrives->currentIndex()));
  writeFlag("SPTI", !optASPIDriver->isChecked());

  writeInt("BLER_ERROR_VALUE", static_cast<uint32_t>(BlerErrorValue));
  writeInt("BLER_ERROR_COLOR", static_cast<uint32_t>(BlerErrorColor));
  writeInt("BLER1_COLOR", static_cast<uint32_t>(Bler1Color));
  writeInt("BLER2_COLOR", static_cast<uint32_t>(Bler2Color));
  writeInt("ATIP_ERROR_VALUE", static_cast<uint32_t>(AtipErrorValue));
  writeInt("ATIP_ERROR_COLOR", static_cast<uint32_t>(AtipErrorColor));
  writeInt("ATIP1_COLOR", static_cast<uint32_t>(Atip1Color));
  writeInt("ATIP2_COLOR", static_cast<uint32_t>(Atip2Color));

  const ChartSettings charts[] = {{"BLER1", chBLER1, BLERSeries1.get(), &mnuPopC10},
                                  {"BLER2", chBLER2, BLERSeries2.get(), &mnuPopC20},
                                  {"ATIP1", chATIP1, ATIPSeries1.get(), &mnuPopC11},
                                  {"ATIP2", chATIP2, ATIPSeries2.get(), &mnuPopC21}};
  for (const ChartSettings& c : charts)
    writeFlag(std::string(c.prefix) + "_LOGARITHMIC", c.chart->LeftAxis().Logarithmic());
  for (const ChartSettings& c : charts)
    writeFlag(std::string(c.prefix) + "_MARK", c.series->MarksVisible());
  for (const ChartSettings& c : charts)
    writeFlag(std::string(c.prefix) + "_YAUTO", c.chart->LeftAxis().AutomaticMaximum());
  for (const ChartSettings& c : charts)
    writeInt(std::string(c.prefix) + "_YMAX", MaximumAsDword(c.chart->LeftAxis().Maximum()));

  // A BD's PI Sum of 1 is the disc's, not the user's.
  OsInfo.RegWriteString(section, "PI_SUM", UserPiSum().toLocal8Bit().toStdString());
  OsInfo.RegWriteString(section, "PO_SUM", txtPOSum0->Text().toLocal8Bit().toStdString());

  writeFlag("ATIP_REALTIME", chkRTChart1->isChecked());
  writeFlag("BLER_REMOVE_SINGULAR", chkRmvSP0->isChecked());
  writeFlag("ATIP_WRITE", chkWrite1->isChecked());
  // The tick a blank disc forced on the box is not the user's choice.
  writeFlag("PERF_WRITE", chkWrite2->isChecked() && !perfWriteForced_);
  writeFlag("PERF_TESTWRITE", chkTestWrite->isChecked());
}

void TfrmMain::cboSpeed0Change() {
  const int line = cboSpeed0->currentIndex();
  if (line < 0) return;
  // The CD list has 12 lines, the DVD list 8.
  const bool cd = cboSpeed0->count() > 8;
  (cd ? BlerSpeedCd : BlerSpeedDvd) = line;
  OsInfo.RegWriteInt(ui::kRegistrySection, cd ? "BLER_SPEED_CD" : "BLER_SPEED_DVD",
                     static_cast<uint32_t>(line));
}

void TfrmMain::cboSpeed1Change() {
  const int line = cboSpeed1->currentIndex();
  if (line < 0) return;
  const bool cd = cboSpeed1->count() > 8;
  (cd ? AtipSpeedCd : AtipSpeedDvd) = line;
  OsInfo.RegWriteInt(ui::kRegistrySection, cd ? "ATIP_SPEED_CD" : "ATIP_SPEED_DVD",
                     static_cast<uint32_t>(line));
}
