// The result charts of the main window: drawing the four bar charts from the result
// lists, the commands of their pop-up menus, the spike removal, Combine and Split, and
// the settings these commands change. The lists are filled by hand, or by a scan of a
// simulated disc run into the window's own lists.
#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "drive/OSInfo.h"
#include "drive/Support.h"
#include "engine/AtipThread.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "simdrive/SimDrives.h"
#include "ui/Services.h"

#include "ScanIntoWindow.h"
#include "ScratchWindowWorld.h"

namespace {

// Short name for the marker a scan stores for an unreadable sample, so the data tables stay
// compact; the charts turn such samples into error bars of height BlerErrorValue.
constexpr int32_t U = SAMPLE_UNREADABLE;
// Media-type codes that pick the result list: 9 lies below 16, which the scan test treats as CD;
// 26 lies in the 26 to 28 range treated as BD; 17 and 29 fall between and go to the DVD lists.
constexpr uint8_t kCd = 9, kDvd = 17, kHdDvd = 29, kBd = 26;
// Colours as the window stores them, with blue in the high byte and red in the low byte. The fresh
// window draws upper bars in kBlue, lower bars in kRed and error bars in kGreen, as the colour
// checks in errorBarsAndCur expect.
constexpr uint32_t kGreen = 0x008000, kBlue = 0xFF0000, kRed = 0x0000FF;

using Pairs = QList<QList<int>>;  // {lba, value1, value2} per record
using Singles = QList<QList<int>>;  // {lba, value}

// The bars of a series as text: measured values as numbers, the bars of unreadable
// samples as "e" and their height ("5 e1 9").
QString Bars(const chart::Series& s) {
  // The series is walked by index, so the text lists the bars left to right in drawing order, with
  // deleted bars already gone.
  QStringList out;
  for (int i = 0; i < s.Count(); ++i) {
    // The value is formatted as the chart marks it: an error bar of height 500 reads "500", and a
    // count of -1 that was stored unsigned reads "4294967295".
    const QString v = chart::Series::DefaultMarkText(s.Value(i));
    // Error bars are recognised by their tag, not by their height, so an error value that equals a
    // real count still prints with its "e".
    out << (s.Tag(i) == TfrmMain::kErrorBarTag ? QStringLiteral("e") + v : v);
  }
  // An empty series gives the empty string, which the "no bars" rows compare against.
  return out.join(QLatin1Char(' '));
}

// Checks that measured bars have one colour and error bars another.
void ExpectColours(const chart::Series& s, uint32_t measured, uint32_t error) {
  // Passing 0 as the error colour only holds if no bar carries the error tag, or an error bar is
  // coloured 0; atipPercentage relies on this for the ATIP charts.
  for (int i = 0; i < s.Count(); ++i)
    QCOMPARE(s.ColorAt(i), s.Tag(i) == TfrmMain::kErrorBarTag ? error : measured);
}

// Turns {lba, value1, value2} rows into the list that a CD, BD or combined DVD scan fills; every
// row must hold at least three numbers, because r[2] is read without a check.
ErrorSampleList PairList(const Pairs& records) {
  // The list is built fresh on each call, so the rows replace a list's contents rather than adding
  // to them.
  ErrorSampleList list;
  for (const auto& r : records) list.push_back({r[0], r[1], r[2]});
  return list;
}

// Turns {lba, value} rows into the list type of the split DVD PI or PIF results; each row needs
// two numbers.
SplitErrorSampleList SingleList(const Singles& records) {
  SplitErrorSampleList list;
  for (const auto& r : records) list.push_back({r[0], r[1]});
  return list;
}

// A CD scan's records, drawn in both BLER charts.
void DrawCd(TfrmMain& w, const Pairs& records) {
  // NewBlerResults gives the window fresh lists for the media type first; lstCD may be null before
  // that, for example after missingAndEmptyLists resets it.
  NewBlerResults(w, kCd);
  *w.lstCD = PairList(records);
  // true redraws the upper chart (C10, BLERSeries1) and false the lower one (C20, BLERSeries2), so
  // both halves show the same records.
  w.RedrawChart(TfrmMain::kPageBler, true);
  w.RedrawChart(TfrmMain::kPageBler, false);
}

// Rows are {lba, errors, continuous, total}; dvd switches the labels from minutes:seconds:frames
// to hexadecimal, as the ADIP label row shows.
void DrawAtip(TfrmMain& w, bool dvd, const QList<QList<int>>& samples) {
  w.AtipParams.IsDvd = dvd;
  // A new list replaces the old one, so samples from an earlier call never carry over into the
  // next drawing.
  w.lstAtip = std::make_unique<AtipSampleList>();
  for (const auto& s : samples) w.lstAtip->push_back({s[0], s[1], s[2], s[3]});
  w.RedrawChart(TfrmMain::kPageAtip, true);
  w.RedrawChart(TfrmMain::kPageAtip, false);
}

// One chart, the series drawn on it and its pop-up menu, so a test can drive any of the four
// charts by index.
struct ChartOf {
  chart::Chart* chart;
  chart::Series* series;
  TfrmMain::ChartMenu* menu;
};

// Maps 0 to 3 onto C10, C20, C11 and C21, in the order of kChartNames; any other index falls
// through to the lower ATIP chart.
ChartOf Chart(TfrmMain& w, int index) {
  switch (index) {
    case 0: return {w.chBLER1, w.BLERSeries1.get(), &w.mnuPopC10};
    case 1: return {w.chBLER2, w.BLERSeries2.get(), &w.mnuPopC20};
    case 2: return {w.chATIP1, w.ATIPSeries1.get(), &w.mnuPopC11};
    default: return {w.chATIP2, w.ATIPSeries2.get(), &w.mnuPopC21};
  }
}

// Row names for eachMenuReachesItsOwnChart_data, indexed the same way as Chart.
const char* const kChartNames[] = {"C10", "C20", "C11", "C21"};

}  // namespace

// The base class supplies fakes_, whose members return prepared answers for input boxes and colour
// dialogs and record each call made, including message boxes and the colour a dialog opened at.
class ResultChartsTest : public ScratchWindowWorld {
  Q_OBJECT
 private slots:
  // Each test function starts on a freshly set up world, and a failed setup fails the test before
  // its body runs; cleanup tears the world down again so that tests never share state.
  void init() { QVERIFY(SetUpWorld()); }
  void cleanup() { TearDownWorld(); }

  // Each *_data slot fills the table that its same-named test then runs once per row.
  void labels_data();
  void labels();
  void errorBarsAndCur_data();
  void errorBarsAndCur();
  void missingAndEmptyLists_data();
  void missingAndEmptyLists();
  void atipPercentage_data();
  void atipPercentage();
  void deleteHighest_data();
  void deleteHighest();
  void removeSpike_data();
  void removeSpike();
  void combinedDeleteAndSpikeRemoval();
  void colourAndErrorValueKeepDeletions();
  void errorValueAnswers_data();
  void errorValueAnswers();
  void yMaxAnswers_data();
  void yMaxAnswers();
  void titleAnswers_data();
  void titleAnswers();
  void inputBoxesShowTheirCaptionsWhole_data();
  void inputBoxesShowTheirCaptionsWhole();
  void eachMenuReachesItsOwnChart_data();
  void eachMenuReachesItsOwnChart();
  void combineAndSplit();
  void combinedSumsOfDifferentSizesShareOneAxis();
  void commandsReachTheRegistryOnClose();
  void scansOfEachKindDrawConsistently_data();
  void scansOfEachKindDrawConsistently();

 private:
  // A window on a CD-RW drive; its charts are fed by hand.
  std::unique_ptr<TfrmMain> Start();
};

// Returns null when no window could be opened on the drive and disc, which START_WINDOW reports as
// a failure.
std::unique_ptr<TfrmMain> ResultChartsTest::Start() { return WindowOn("cdrw-drive:cdr-disc"); }

// Declares w and ends the current test function with a message when Start gave no window; because
// QVERIFY2 returns, it can only be used in functions that return void.
#define START_WINDOW(w)                      \
  std::unique_ptr<TfrmMain> w = Start();     \
  QVERIFY2(w, "the window found no drive")

// ---------------------------------------------------------------------------------------
// Drawing

// The bottom-axis label of a record, by page and disc family. HD DVD results come from
// the DVD lists and are labelled in hexadecimal.
void ResultChartsTest::labels_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<int>("mediaType");  // BLER: MediaType; ATER/ADER: 1 for a DVD
  // Column 0 is the BLER page and 1 the ATER/ADER page, matching TfrmMain::kPageBler and kPageAtip
  // as used in labels.
  QTest::addColumn<int>("lba");
  QTest::addColumn<QString>("label");
  // CD labels add 150 frames before splitting into minutes of 4500 frames, seconds of 75 and
  // frames, so LBA 0 reads "00:02:00".
  QTest::newRow("CD LBA 0") << 0 << int(kCd) << 0 << "00:02:00";
  // 4350 + 150 = 4500 frames, exactly one minute.
  QTest::newRow("CD one minute") << 0 << int(kCd) << 4350 << "01:00:00";
  // 0x6DD3A is 449850; adding 150 gives 450000 = 100 × 4500, so the minutes grow past two digits.
  QTest::newRow("CD 100 minutes") << 0 << int(kCd) << 0x6DD3A << "100:00:00";
  // 4350 + 4425 + 74 + 150 = 8999 frames: 8999 / 4500 = 1 minute, 8999 / 75 = 119, and 119 % 60 =
  // 59 seconds, 8999 % 75 = 74 frames.
  QTest::newRow("CD frames and seconds") << 0 << int(kCd) << 4350 + 75 * 59 + 74 << "01:59:74";
  // -150 + 150 = 0, the earliest time a label can show.
  QTest::newRow("CD lead-in LBA -150") << 0 << int(kCd) << -150 << "00:00:00";
  // DVD and BD labels are the LBA in upper-case hexadecimal followed by "h".
  QTest::newRow("DVD") << 0 << int(kDvd) << 0x30000 << "30000h";
  QTest::newRow("HD DVD from the DVD list") << 0 << int(kHdDvd) << 0x30000 << "30000h";
  QTest::newRow("BD") << 0 << int(kBd) << 0xABCDEF << "ABCDEFh";
  // mediaType 0 on the ATER/ADER page means a CD, so the ATIP labels use the
  // minutes:seconds:frames form.
  QTest::newRow("ATIP CD") << 1 << 0 << 4350 << "01:00:00";
  QTest::newRow("ADIP DVD") << 1 << 1 << 0x30000 << "30000h";
}

void ResultChartsTest::labels() {
  QFETCH(int, page);
  QFETCH(int, mediaType);
  QFETCH(int, lba);
  QFETCH(QString, label);
  START_WINDOW(w);
  // The ATIP path checks both ATIP charts and returns before any BLER list is touched.
  if (page == TfrmMain::kPageAtip) {
    DrawAtip(*w, mediaType == 1, {{lba, 1, 0, 75}});
    QCOMPARE(w->ATIPSeries1->Label(0), label);
    QCOMPARE(w->ATIPSeries2->Label(0), label);
    return;
  }
  // The media type is stored before the draw, and the draw picks the list and the label form from
  // it.
  NewBlerResults(*w, uint8_t(mediaType));
  // The record goes into the list a scan of that disc fills.
  ErrorSampleList* list = mediaType == kCd ? w->lstCD.get()
                          : mediaType == kBd ? w->lstBD.get()
                                             : w->lstDvdPiPif.get();
  // The two values differ, so the "Cur." check below proves that the upper chart reads the first
  // value.
  list->push_back({lba, 3, 1});
  w->RedrawChart(TfrmMain::kPageBler, true);
  w->RedrawChart(TfrmMain::kPageBler, false);
  QCOMPARE(w->BLERSeries1->Count(), 1);
  QCOMPARE(w->BLERSeries1->Label(0), label);
  QCOMPARE(w->BLERSeries2->Label(0), label);
  QCOMPARE(w->lblCurC10->text(), QStringLiteral("3"));
}

// Bars and "Cur." by list: unreadable values become error bars (error value, error
// colour) that "Cur." never counts.
void ResultChartsTest::errorBarsAndCur_data() {
  QTest::addColumn<int>("mediaType");
  // true when the scan stored PI and PIF together in lstDvdPiPif, false when it stored them apart
  // in lstDvdPi and lstDvdPif.
  QTest::addColumn<bool>("piEqualsPif");
  QTest::addColumn<Pairs>("pairs");      // CD, BD or the combined DVD list
  QTest::addColumn<Singles>("pi");       // the split DVD lists
  QTest::addColumn<Singles>("pif");
  // The height given to every error bar; "Cur." ignores it whatever its size.
  QTest::addColumn<int>("errorValue");
  QTest::addColumn<QString>("upper");
  QTest::addColumn<QString>("lower");
  QTest::addColumn<QString>("cur1");
  QTest::addColumn<QString>("cur2");
  // Both values are unreadable, so both charts show an error bar of height 1 between two zeros,
  // and "Cur." stays at the highest measured value, 0.
  QTest::newRow("CD: green bars of height 1, not counted")
      << int(kCd) << true << Pairs{{0, 0, 0}, {75, U, U}, {150, 0, 0}} << Singles{} << Singles{}
      << 1 << "0 e1 0" << "0 e1 0" << "0" << "0";
  // "Cur." is the highest measured value, 12, never the error value of 500.
  QTest::newRow("CD: an error value above every count")
      << int(kCd) << true << Pairs{{0, 7, 2}, {75, U, U}, {150, 12, 0}} << Singles{} << Singles{}
      << 500 << "7 e500 12" << "2 e500 0" << "12" << "2";
  // Only PI is unreadable, so only the upper chart gets an error bar, while the lower chart draws
  // the PIF value 3.
  QTest::newRow("DVD combined: PI unreadable, PIF read")
      << int(kDvd) << true << Pairs{{0x100, 40, 2}, {0x110, U, 3}} << Singles{} << Singles{}
      << 1 << "40 e1" << "2 3" << "40" << "3";
  // Each chart draws its own list, so the charts can differ in length and LBAs; "Cur." is the
  // maximum 40, not the last value 8.
  QTest::newRow("DVD split lists")
      << int(kDvd) << false << Pairs{} << Singles{{0x100, 40}, {0x110, U}, {0x120, 8}}
      << Singles{{0x100, 1}, {0x1F0, 4}} << 1 << "40 e1 8" << "1 4" << "40" << "4";
  // The only PIF sample is unreadable, so the lower chart holds a single error bar of height 2 and
  // its "Cur." shows 0.
  QTest::newRow("HD DVD split lists")
      << int(kHdDvd) << false << Pairs{} << Singles{{0x100, 6}} << Singles{{0x100, U}} << 2
      << "6" << "e2" << "6" << "0";
  QTest::newRow("BD")
      << int(kBd) << true << Pairs{{0, 9, 1}, {0x800, U, U}, {0x1000, 3, 5}} << Singles{}
      << Singles{} << 1 << "9 e1 3" << "1 e1 5" << "9" << "5";
  // A count of -1 is read as an unsigned 32-bit number, in the bar as well as in "Cur.".
  QTest::newRow("counts are unsigned")
      << int(kCd) << true << Pairs{{0, -1, 1}} << Singles{} << Singles{} << 1 << "4294967295"
      << "1" << "4294967295" << "1";
}

void ResultChartsTest::errorBarsAndCur() {
  QFETCH(int, mediaType);
  QFETCH(bool, piEqualsPif);
  QFETCH(Pairs, pairs);
  QFETCH(Singles, pi);
  QFETCH(Singles, pif);
  QFETCH(int, errorValue);
  START_WINDOW(w);
  // The error value is set before the draw, because the draw uses it for the bar heights.
  w->BlerErrorValue = errorValue;
  // The lists are created first; the assignments below then fill the chosen pair list and both
  // split lists, which stay empty on rows that give none.
  NewBlerResults(*w, uint8_t(mediaType), piEqualsPif);
  *(mediaType == kCd ? w->lstCD : mediaType == kBd ? w->lstBD : w->lstDvdPiPif) = PairList(pairs);
  *w->lstDvdPi = SingleList(pi);
  *w->lstDvdPif = SingleList(pif);
  w->RedrawChart(TfrmMain::kPageBler, true);
  // A redraw leaves "Done." in the first status field.
  QCOMPARE(w->StatusText(0), QStringLiteral("Done."));
  w->RedrawChart(TfrmMain::kPageBler, false);
  QTEST(Bars(*w->BLERSeries1), "upper");
  QTEST(Bars(*w->BLERSeries2), "lower");
  // These are the colours of a fresh window: blue or red measured bars, and green error bars in
  // both charts.
  ExpectColours(*w->BLERSeries1, kBlue, kGreen);
  ExpectColours(*w->BLERSeries2, kRed, kGreen);
  QTEST(w->lblCurC10->text(), "cur1");
  QTEST(w->lblCurC20->text(), "cur2");
}

// A list that does not exist clears the chart and leaves "Cur." alone; an empty one
// gives "0" ("0.0" for the percentage). Another page only shows the status texts.
void ResultChartsTest::missingAndEmptyLists_data() {
  QTest::addColumn<int>("page");
  // true redraws the upper chart of the page, false the lower one.
  QTest::addColumn<bool>("upper");
  QTest::addColumn<bool>("exists");
  QTest::addColumn<QString>("cur");
  // "77" is the marker put into every "Cur." label beforehand, so it remaining there means the
  // label was left alone.
  QTest::newRow("BLER upper, no list") << 0 << true << false << "77";
  QTest::newRow("BLER lower, empty list") << 0 << false << true << "0";
  QTest::newRow("ATER upper, no list") << 1 << true << false << "77";
  // The upper ATER/ADER figure is a percentage with one decimal, so even an empty list gives
  // "0.0".
  QTest::newRow("ATER upper, empty list") << 1 << true << true << "0.0";
  QTest::newRow("ATER lower, empty list") << 1 << false << true << "0";
  // Page 2 is the Performance page, which has none of these charts.
  QTest::newRow("Performance page") << 2 << true << true << "77";
}

void ResultChartsTest::missingAndEmptyLists() {
  QFETCH(int, page);
  QFETCH(bool, upper);
  QFETCH(bool, exists);
  START_WINDOW(w);
  // Both pages are drawn first, so each chart holds a bar that a redraw of a missing or empty list
  // must clear.
  DrawCd(*w, {{0, 5, 5}});
  DrawAtip(*w, false, {{0, 3, 1, 75}});
  // Resetting leaves the window with no list at all, which is the "no list" case.
  w->lstCD.reset();
  w->lstAtip.reset();
  // Empty lists of both kinds are made again for the "empty list" rows.
  if (exists) {
    NewBlerResults(*w, kCd);
    w->lstAtip = std::make_unique<AtipSampleList>();
  }
  // The ATER/ADER charts are indices 2 and 3, and the lower chart is the odd one; for example,
  // ATER lower gives 2 + 1 = 3.
  const int index = (page == 1 ? 2 : 0) + (upper ? 0 : 1);
  QLabel* cur[] = {w->lblCurC10, w->lblCurC20, w->lblCurC11, w->lblCurC21};
  // Every label gets the marker, so any label that the redraw touches shows it.
  for (QLabel* l : cur) l->setText(QStringLiteral("77"));
  // A different status text beforehand proves that the redraw itself wrote "Done.", on the
  // Performance page as well.
  w->SetStatus(QStringLiteral("before"));
  w->RedrawChart(page, upper);
  QCOMPARE(w->StatusText(0), QStringLiteral("Done."));
  if (page == 2) {
    // On the Performance page, both upper charts keep the single bar each one was drawn with.
    QCOMPARE(w->BLERSeries1->Count() + w->ATIPSeries1->Count(), 2);
    return;
  }
  QCOMPARE(Chart(*w, index).series->Count(), 0);
  QTEST(cur[index]->text(), "cur");
  // Only the label of the chart that was redrawn may change.
  for (int other = 0; other < 4; ++other)
    if (other != index) QCOMPARE(cur[other]->text(), QStringLiteral("77"));
}

// The ATER/ADER percentage: errors × 100 / total, a total of 0 giving 0.0; the
// lower chart shows the continuous errors.
void ResultChartsTest::atipPercentage_data() {
  QTest::addColumn<int>("errors");
  QTest::addColumn<int>("total");
  QTest::addColumn<double>("bar");
  QTest::addColumn<QString>("cur");
  // 3 × 100 / 75 = 4.0.
  QTest::newRow("3 of 75") << 3 << 75 << 4.0 << "4.0";
  // 1 × 100 / 8 = 12.5.
  QTest::newRow("1 of 8") << 1 << 8 << 12.5 << "12.5";
  QTest::newRow("all of them") << 75 << 75 << 100.0 << "100.0";
  // Two thirds has no exact decimal, so the bar is compared with AtipPercent itself, and only the
  // label is rounded to 66.7.
  QTest::newRow("2 of 3") << 2 << 3 << double(AtipPercent(2, 3)) << "66.7";
  // A total of 0 gives 0.0 instead of a division by zero.
  QTest::newRow("a total of 0") << 5 << 0 << 0.0 << "0.0";
}

void ResultChartsTest::atipPercentage() {
  QFETCH(int, errors);
  QFETCH(int, total);
  QFETCH(double, bar);
  START_WINDOW(w);
  // The second sample has no errors, so the first sample's percentage is the highest one and sets
  // "Cur.".
  DrawAtip(*w, false, {{0, errors, 6, total}, {75, 0, 2, 75}});
  QCOMPARE(w->ATIPSeries1->Value(0), bar);
  QTEST(w->lblCurC11->text(), "cur");
  // The lower chart draws the continuous errors, 6 and 2, and "Cur." shows the larger one.
  QCOMPARE(Bars(*w->ATIPSeries2), QStringLiteral("6 2"));
  QCOMPARE(w->lblCurC21->text(), QStringLiteral("6"));
  // The ATIP charts have no error bars here, so only the measured colours are checked.
  ExpectColours(*w->ATIPSeries1, kBlue, 0);
  ExpectColours(*w->ATIPSeries2, kRed, 0);
}

// ---------------------------------------------------------------------------------------
// Delete the highest value and the spike removal

void ResultChartsTest::deleteHighest_data() {
  QTest::addColumn<bool>("upper");
  QTest::addColumn<QList<int>>("values");  // of the chart's metric; U unreadable
  QTest::addColumn<int>("errorValue");
  // The text put into the "Tot." label before the delete; newTotal is the text expected after it.
  QTest::addColumn<QString>("total");
  QTest::addColumn<QString>("bars");
  QTest::addColumn<QString>("cur");
  QTest::addColumn<QString>("newTotal");
  QTest::addColumn<QString>("avg");
  // The number of message boxes the delete showed.
  QTest::addColumn<int>("errorBoxes");
  // Of two equal maxima only the first goes: 25 - 9 = 16, and the average divides by the 4 bars
  // there were before the delete, giving 4.00.
  QTest::newRow("the first of two equal maxima")
      << true << QList<int>{5, 9, 9, 2} << 1 << "25" << "5 9 2" << "9" << "16" << "4.00" << 0;
  QTest::newRow("lower chart") << false << QList<int>{5, 9, 9, 2} << 1 << "25" << "5 9 2" << "9"
                               << "16" << "4.00" << 0;
  // The error bar of 100 is not a count, so the measured 9 goes: 16 - 9 = 7 and 7 / 4 = 1.75,
  // while "Cur." becomes the 5 that is left.
  QTest::newRow("an error bar above every count stays")
      << true << QList<int>{5, U, 9, 2} << 100 << "16" << "5 e100 2" << "5" << "7" << "1.75" << 0;
  // With no measured bar nothing is deleted, and all three labels keep their texts.
  QTest::newRow("only error bars: nothing changes")
      << true << QList<int>{U, U} << 1 << "0" << "e1 e1" << "77" << "0" << "0.00" << 0;
  QTest::newRow("no bars: nothing changes")
      << true << QList<int>{} << 1 << "0" << "" << "77" << "0" << "0.00" << 0;
  // Deleting the only bar gives 4 - 4 = 0, and 0 / 1 gives 0.00.
  QTest::newRow("the last bar") << true << QList<int>{4} << 1 << "4" << "" << "0" << "0" << "0.00"
                                << 0;
  // The bar and "Cur." have changed when the total turns out to hold no number.
  QTest::newRow("a total that is no number")
      << true << QList<int>{5, 9, 2} << 1 << "x1" << "5 2" << "5" << "x1" << "0.00" << 1;
}

// Each row fills both values of a record with the same number, so either chart can be the target.
void ResultChartsTest::deleteHighest() {
  QFETCH(bool, upper);
  QFETCH(QList<int>, values);
  QFETCH(int, errorValue);
  QFETCH(QString, total);
  START_WINDOW(w);
  w->BlerErrorValue = errorValue;
  Pairs records;
  // The LBAs are 75 frames apart, one second each.
  for (int i = 0; i < values.size(); ++i) records.push_back({75 * i, values[i], values[i]});
  DrawCd(*w, records);
  QLabel* cur = upper ? w->lblCurC10 : w->lblCurC20;
  QLabel* tot = upper ? w->lblTotC10 : w->lblTotC20;
  QLabel* avg = upper ? w->lblAvgC10 : w->lblAvgC20;
  // The labels are seeded, so it shows which ones the delete rewrites: "Cur." gets the marker, and
  // "Tot." gets the row's total.
  cur->setText(QStringLiteral("77"));
  tot->setText(total);
  avg->setText(QStringLiteral("0.00"));
  (upper ? w->mnuPopC10 : w->mnuPopC20).cmdDelHighest->trigger();
  QTEST(Bars(upper ? *w->BLERSeries1 : *w->BLERSeries2), "bars");
  QTEST(cur->text(), "cur");
  QTEST(tot->text(), "newTotal");
  QTEST(avg->text(), "avg");
  // Any message box the delete raised is counted through the recording fake.
  QTEST(int(fakes_.messages.calls.size()), "errorBoxes");
  // The other chart keeps its bars; the lists are never changed.
  QCOMPARE((upper ? w->BLERSeries2 : w->BLERSeries1)->Count(), int(values.size()));
  QCOMPARE(int(w->lstCD->size()), int(values.size()));
}

// Both charts peaking at the same measured value above 180 lose that peak.
void ResultChartsTest::removeSpike_data() {
  QTest::addColumn<QList<int>>("c1");
  QTest::addColumn<QList<int>>("c2");
  QTest::addColumn<QString>("upper");
  QTest::addColumn<QString>("lower");
  // Both peaks are 200 and above 180, so each chart loses one: "3 200 7" becomes "3 7", and "200 1
  // 1" becomes "1 1".
  QTest::newRow("both 200") << QList<int>{3, 200, 7} << QList<int>{200, 1, 1} << "3 7" << "1 1";
  // The peaks differ, so neither chart changes.
  QTest::newRow("200 and 199") << QList<int>{200} << QList<int>{199} << "200" << "199";
  // 180 is not above the limit, so both bars stay.
  QTest::newRow("both 180") << QList<int>{180} << QList<int>{180} << "180" << "180";
  // Only one bar per chart goes, so the upper chart keeps its second 181.
  QTest::newRow("both 181") << QList<int>{181, 181} << QList<int>{181} << "181" << "";
  // Error bars of 500 are no spike, and the measured peak of 200 still goes.
  QTest::newRow("error bars above the peak")
      << QList<int>{200, U} << QList<int>{U, 200} << "e500" << "e500";
}

// Split DVD lists let the two charts hold different values and lengths.
void ResultChartsTest::removeSpike() {
  QFETCH(QList<int>, c1);
  QFETCH(QList<int>, c2);
  START_WINDOW(w);
  // The error value of 500 lies above every measured value in the rows, so it would be the highest
  // bar if it were counted.
  w->BlerErrorValue = 500;
  NewBlerResults(*w, kDvd, false);
  // PI and PIF samples of the same index share an LBA, 16 apart.
  for (int i = 0; i < c1.size(); ++i) w->lstDvdPi->push_back({16 * i, c1[i]});
  for (int i = 0; i < c2.size(); ++i) w->lstDvdPif->push_back({16 * i, c2[i]});
  w->RedrawChart(TfrmMain::kPageBler, true);
  w->RedrawChart(TfrmMain::kPageBler, false);
  w->RemoveSpike();
  QTEST(Bars(*w->BLERSeries1), "upper");
  QTEST(Bars(*w->BLERSeries2), "lower");
}

// Combined, the upper chart's delete also deletes the lower series' highest bar; so the
// spike removal (upper, then lower) takes one upper bar and two lower ones.
void ResultChartsTest::combinedDeleteAndSpikeRemoval() {
  START_WINDOW(w);
  // Combine acts on the page shown, so the BLER page is made current first.
  w->pgFun->setCurrentIndex(TfrmMain::kPageBler);
  w->cmdCombineClick();
  QVERIFY(w->ChartsCombined(TfrmMain::kPageBler));
  const Pairs records = {{0, 5, 1}, {75, 200, 200}, {150, 3, 150}, {225, 9, 2}};
  DrawCd(*w, records);
  // Combined, the lower series is drawn inside the upper chart.
  QCOMPARE(w->chBLER1->SeriesCount(), 2);
  // The totals are the sums of the records: 5 + 200 + 3 + 9 = 217, and 1 + 200 + 150 + 2 = 353.
  w->lblTotC10->setText(QStringLiteral("217"));
  w->lblTotC20->setText(QStringLiteral("353"));
  // The upper chart's delete also takes the lower series' highest bar: 217 - 200 = 17 and 353 -
  // 200 = 153, while the lower "Cur." falls to 150.
  w->mnuPopC10.cmdDelHighest->trigger();
  QCOMPARE(Bars(*w->BLERSeries1), QStringLiteral("5 3 9"));
  QCOMPARE(Bars(*w->BLERSeries2), QStringLiteral("1 150 2"));
  QCOMPARE(w->lblTotC10->text(), QStringLiteral("17"));
  QCOMPARE(w->lblTotC20->text(), QStringLiteral("153"));
  QCOMPARE(w->lblCurC20->text(), QStringLiteral("150"));

  // A redraw starts again from the lists and brings back the deleted bars.
  DrawCd(*w, records);
  w->lblTotC10->setText(QStringLiteral("217"));
  w->lblTotC20->setText(QStringLiteral("353"));
  // The upper step removes 200 from both series, then the lower step removes 150: 353 - 200 - 150
  // = 3, leaving the bars "1 2".
  w->RemoveSpike();
  QCOMPARE(Bars(*w->BLERSeries1), QStringLiteral("5 3 9"));
  QCOMPARE(Bars(*w->BLERSeries2), QStringLiteral("1 2"));
  QCOMPARE(w->lblTotC20->text(), QStringLiteral("3"));
  QCOMPARE(w->lblAvgC20->text(), QStringLiteral("1.00"));  // 3 / the 3 bars before
  QCOMPARE(w->lblCurC20->text(), QStringLiteral("2"));
}

// ---------------------------------------------------------------------------------------
// Colours, error value, axes, title

// A colour or error-value change restyles the bars that are left, so deleted bars stay
// deleted and the figures stay as they are; the next redraw starts from the lists.
void ResultChartsTest::colourAndErrorValueKeepDeletions() {
  START_WINDOW(w);
  // The bars are 5, unreadable, 9, 9 and 2, and the totals are not set by the draw, so the "Tot."
  // label is filled in by hand.
  DrawCd(*w, {{0, 5, 1}, {75, U, U}, {150, 9, 2}, {225, 9, 3}, {300, 2, 0}});
  // 5 + 9 + 9 + 2 = 25, the error bar not counted.
  w->lblTotC10->setText(QStringLiteral("25"));
  // Deletes the first 9, so "Cur." stays 9 because of the second one.
  w->mnuPopC10.cmdDelHighest->trigger();
  QCOMPARE(Bars(*w->BLERSeries1), QStringLiteral("5 e1 9 2"));

  // The starting colours are kept for checking which colour each dialog opened at.
  const auto errorColour = uint32_t(w->BlerErrorColor), atipColour = uint32_t(w->Atip1Color);
  // Answers are used in order: the first dialog is cancelled, and the next three get the three
  // colours.
  fakes_.colours.answers = {std::nullopt, 0x123456u, 0x00FFFFu, 0xABCDEFu};
  // A cancelled dialog leaves the colour at its default blue.
  w->mnuPopC10.cmdSetLineColor->trigger();  // cancelled
  QCOMPARE(w->Bler1Color, int32_t(kBlue));
  w->mnuPopC10.cmdSetLineColor->trigger();
  QCOMPARE(w->Bler1Color, 0x123456);
  // Restyling keeps the bars as they are, so the deletion survives.
  QCOMPARE(Bars(*w->BLERSeries1), QStringLiteral("5 e1 9 2"));
  ExpectColours(*w->BLERSeries1, 0x123456, kGreen);
  ExpectColours(*w->BLERSeries2, kRed, kGreen);
  QCOMPARE(w->lblCurC10->text(), QStringLiteral("9"));
  // 25 - 9 = 16 from the earlier delete; the colour change does not recount.
  QCOMPARE(w->lblTotC10->text(), QStringLiteral("16"));
  QCOMPARE(w->StatusText(0), QStringLiteral("Done."));

  // The error colour is shared, so the lower chart's command restyles the error bars of both
  // charts.
  w->mnuPopC20.cmdSetErrColor->trigger();  // one error colour for both charts
  QCOMPARE(w->BlerErrorColor, 0x00FFFF);
  ExpectColours(*w->BLERSeries1, 0x123456, 0x00FFFF);
  ExpectColours(*w->BLERSeries2, kRed, 0x00FFFF);

  fakes_.input.answers = {QStringLiteral("40")};
  // The upper chart keeps its deletion, and the lower one, never deleted from, shows all five
  // bars; the "Cur." labels do not change with the error value.
  w->mnuPopC10.cmdSetErrValue->trigger();
  QCOMPARE(Bars(*w->BLERSeries1), QStringLiteral("5 e40 9 2"));
  QCOMPARE(Bars(*w->BLERSeries2), QStringLiteral("1 e40 2 3 0"));
  QCOMPARE(w->lblCurC10->text(), QStringLiteral("9"));
  QCOMPARE(w->lblCurC20->text(), QStringLiteral("3"));

  // The colour dialog opens at the colour it changes.
  w->mnuPopC11.cmdSetLineColor->trigger();
  QCOMPARE(w->Atip1Color, int32_t(0xABCDEF));
  // Each dialog opened at the colour current then: blue for both C10 dialogs, the default error
  // colour, and the default ATIP colour.
  QCOMPARE(fakes_.colours.initials,
           (std::vector<uint32_t>{kBlue, kBlue, errorColour, atipColour}));
  // Two more cancelled dialogs show that the dialogs now open at the updated colours.
  fakes_.colours.answers = {std::nullopt, std::nullopt};
  w->mnuPopC10.cmdSetLineColor->trigger();
  w->mnuPopC11.cmdSetLineColor->trigger();
  QCOMPARE(fakes_.colours.initials.back(), 0xABCDEFu);
  QCOMPARE(fakes_.colours.initials[fakes_.colours.initials.size() - 2], 0x123456u);

  // Only a redraw from the list brings the deleted 9 back, now with the new error value and
  // colours.
  w->RedrawChart(TfrmMain::kPageBler, true);
  QCOMPARE(Bars(*w->BLERSeries1), QStringLiteral("5 e40 9 9 2"));
  ExpectColours(*w->BLERSeries1, 0x123456, 0x00FFFF);
}

void ResultChartsTest::errorValueAnswers_data() {
  // The input-box answer; an empty optional stands for Cancel.
  QTest::addColumn<std::optional<QString>>("answer");
  QTest::addColumn<int>("value");
  QTest::addColumn<QString>("bars");
  QTest::addColumn<int>("errorBoxes");
  QTest::newRow("a number") << std::optional<QString>(QStringLiteral("40")) << 40 << "3 e40" << 0;
  // Negative numbers are accepted and draw error bars of negative height.
  QTest::newRow("negative") << std::optional<QString>(QStringLiteral("-1")) << -1 << "3 e-1" << 0;
  QTest::newRow("blanks around it") << std::optional<QString>(QStringLiteral(" 12 ")) << 12
                                    << "3 e12" << 0;
  // 4294967298 is 2^32 + 2, so keeping the low 32 bits gives 2.
  QTest::newRow("the low 32 bits of a 64-bit number")
      << std::optional<QString>(QStringLiteral("4294967298")) << 2 << "3 e2" << 0;
  // A rejected answer keeps the old value 7 and shows one error box.
  QTest::newRow("not a number") << std::optional<QString>(QStringLiteral("4x")) << 7 << "3 e7" << 1;
  QTest::newRow("beyond 64 bits")
      << std::optional<QString>(QStringLiteral("99999999999999999999")) << 7 << "3 e7" << 1;
  // Cancel keeps the value and shows no box.
  QTest::newRow("cancelled") << std::optional<QString>() << 7 << "3 e7" << 0;
}

void ResultChartsTest::errorValueAnswers() {
  QFETCH(std::optional<QString>, answer);
  QFETCH(int, value);
  START_WINDOW(w);
  // The box offers the current value, so it must read "7".
  w->BlerErrorValue = 7;
  DrawCd(*w, {{0, 3, 3}, {75, U, U}});
  fakes_.input.answers = {answer};
  // The lower chart's command changes the value shared by both charts.
  w->cmdSetErrValueC20Click();
  QCOMPARE(fakes_.input.calls.size(), size_t(1));
  QCOMPARE(fakes_.input.calls[0].caption, QStringLiteral("Set error value ..."));
  QCOMPARE(fakes_.input.calls[0].prompt,
           QStringLiteral("Please input the value for error reading : "));
  QCOMPARE(fakes_.input.calls[0].value, QStringLiteral("7"));
  QCOMPARE(w->BlerErrorValue, value);
  QTEST(Bars(*w->BLERSeries1), "bars");
  QTEST(Bars(*w->BLERSeries2), "bars");
  QTEST(int(fakes_.messages.calls.size()), "errorBoxes");
  if (!fakes_.messages.calls.empty())
    QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
}

// "Set Y axis maximum" on a chart whose automatic maximum is off on the left axis and
// still on on the right one.
void ResultChartsTest::yMaxAnswers_data() {
  QTest::addColumn<std::optional<QString>>("answer");
  QTest::addColumn<double>("left");
  // true when both axes end up with a fixed maximum after the command.
  QTest::addColumn<bool>("autoOff");  // both axes fixed afterwards
  QTest::addColumn<int>("errorBoxes");
  // A valid number fixes both axes at 50.
  QTest::newRow("a number") << std::optional<QString>(QStringLiteral("50")) << 50.0 << true << 0;
  // On Cancel the offered text "123", truncated from 123.7, is applied, so both axes become 123.
  QTest::newRow("cancelled: its own truncated value")
      << std::optional<QString>() << 123.0 << true << 0;
  // The second character is a letter, so the answer is rejected: the left axis keeps 123.7, and
  // the right one stays automatic.
  QTest::newRow("not a number") << std::optional<QString>(QStringLiteral("5O")) << 123.7 << false
                                << 1;
  // 4294967296 is 2^32, one past the largest 32-bit number.
  QTest::newRow("beyond 32 bits")
      << std::optional<QString>(QStringLiteral("4294967296")) << 123.7 << false << 1;
  QTest::newRow("below the axis minimum")
      << std::optional<QString>(QStringLiteral("-5")) << 123.7 << false << 1;
}

void ResultChartsTest::yMaxAnswers() {
  QFETCH(std::optional<QString>, answer);
  QFETCH(double, left);
  QFETCH(bool, autoOff);
  START_WINDOW(w);
  // The lower ATIP chart gets bars, so its axes have a range to fix.
  DrawAtip(*w, false, {{0, 3, 2, 75}, {75, 0, 9, 75}});
  chart::ValueAxis& l = w->chATIP2->LeftAxis();
  chart::ValueAxis& r = w->chATIP2->RightAxis();
  // The left axis is fixed and the right one left automatic, so the test shows that the command
  // fixes both.
  l.SetAutomaticMaximum(false);
  QVERIFY(l.SetMaximum(123.7));
  // The command is enabled by hand, since cmdAutoY stays checked.
  w->mnuPopC21.cmdSetYMax->setEnabled(true);
  fakes_.input.answers = {answer};
  w->mnuPopC21.cmdSetYMax->trigger();
  QCOMPARE(fakes_.input.calls.size(), size_t(1));
  QCOMPARE(fakes_.input.calls[0].caption, QStringLiteral("Set Y axis maximum ..."));
  QCOMPARE(fakes_.input.calls[0].prompt, QStringLiteral("Please input the Y axis maximum : "));
  // The maximum is offered truncated to an integer.
  QCOMPARE(fakes_.input.calls[0].value, QStringLiteral("123"));
  QCOMPARE(l.Maximum(), left);
  QCOMPARE(r.AutomaticMaximum(), !autoOff);
  QVERIFY(!l.AutomaticMaximum());
  if (autoOff) QCOMPARE(r.Maximum(), left);
  QTEST(int(fakes_.messages.calls.size()), "errorBoxes");
  // The command changes the axes but leaves the automatic-maximum menu check as it was.
  QVERIFY(w->mnuPopC21.cmdAutoY->isChecked());  // not touched
}

void ResultChartsTest::titleAnswers_data() {
  QTest::addColumn<QStringList>("title");
  QTest::addColumn<std::optional<QString>>("answer");
  // The text the box offers: each title line followed by "\n".
  QTest::addColumn<QString>("offered");
  QTest::addColumn<QStringList>("result");
  QTest::newRow("one line") << QStringList{"C1"} << std::optional<QString>(QStringLiteral("Mine"))
                            << "C1\n" << QStringList{"Mine"};
  QTest::newRow("two lines offered, cancelled")
      << QStringList{"PI", "DVD+R"} << std::optional<QString>() << "PI\nDVD+R\n"
      << QStringList{"PI", "DVD+R"};
  // "\r\n" splits lines like "\n", and a trailing line break adds no empty line.
  QTest::newRow("answer of two lines")
      << QStringList{"C1"} << std::optional<QString>(QStringLiteral("A\r\nB\n")) << "C1\n"
      << QStringList{"A", "B"};
  // An empty line in the middle is kept as an empty title line.
  QTest::newRow("an empty line inside") << QStringList{"C1"}
                                        << std::optional<QString>(QStringLiteral("A\n\nB"))
                                        << "C1\n" << QStringList{"A", "", "B"};
  // An empty answer clears the title, unlike Cancel, which keeps it.
  QTest::newRow("empty answer: no title")
      << QStringList{"C1"} << std::optional<QString>(QString()) << "C1\n" << QStringList{};
}

void ResultChartsTest::titleAnswers() {
  QFETCH(QStringList, title);
  QFETCH(std::optional<QString>, answer);
  START_WINDOW(w);
  // Only the lower BLER chart's title is set, so the check below shows that the upper chart kept
  // its own title, "C1".
  w->chBLER2->SetTitle(title);
  fakes_.input.answers = {answer};
  w->mnuPopC20.cmdSetTitle->trigger();
  QCOMPARE(fakes_.input.calls.size(), size_t(1));
  QCOMPARE(fakes_.input.calls[0].caption, QStringLiteral("Set chart title ..."));
  QCOMPARE(fakes_.input.calls[0].prompt, QStringLiteral("Please input the chart title : "));
  QTEST(fakes_.input.calls[0].value, "offered");
  QTEST(w->chBLER2->Title(), "result");
  QCOMPARE(w->chBLER1->Title(), QStringList{QStringLiteral("C1")});
}

// Each pop-up menu acts on its own chart: logarithmic axes, marks, automatic maximum
// (which keeps the range shown when switched off), title and colour.
void ResultChartsTest::inputBoxesShowTheirCaptionsWhole_data() {
  // The name of the C10 menu action, mapped to its action in the test, and the caption its box
  // must show.
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("caption");
  QTest::newRow("title") << "cmdSetTitle" << "Set chart title ...";
  QTest::newRow("error value") << "cmdSetErrValue" << "Set error value ...";
  QTest::newRow("Y axis maximum") << "cmdSetYMax" << "Set Y axis maximum ...";
}

// The real input boxes of the chart commands are wide enough for their captions to stand
// whole in the window manager's title bar ("Set Y axis maximum ...", not "Set Y … um …").
void ResultChartsTest::inputBoxesShowTheirCaptionsWhole() {
  QFETCH(QString, command);
  QFETCH(QString, caption);
  START_WINDOW(w);
  // The window must be shown and exposed so that the input box opens as a real modal window with a
  // title bar.
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  // The installed fakes are dropped, and services are installed without fakes_.input, passing
  // nullptr in its place, so the commands open a real input box.
  installed_.reset();
  const ui::ScopedServices realInput(ui::Services{&fakes_.messages, &fakes_.files, &fakes_.colours,
                                                  nullptr, &fakes_.clipboard, &fakes_.opener,
                                                  &fakes_.sound});
  // Turning the automatic maximum off enables "Set Y axis maximum".
  w->mnuPopC10.cmdAutoY->trigger();  // off: "Set Y axis maximum" is offered
  QAction* action = command == "cmdSetTitle"      ? w->mnuPopC10.cmdSetTitle
                    : command == "cmdSetErrValue" ? w->mnuPopC10.cmdSetErrValue
                                                  : w->mnuPopC10.cmdSetYMax;
  QVERIFY(action->isEnabled());
  QString shownCaption;
  int width = 0;
  // A zero timer fires inside the modal box's event loop, reads its title and width, and rejects
  // it; if no input box is active, both stay empty and the checks fail.
  QTimer::singleShot(0, w.get(), [&] {
    auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!box) return;
    shownCaption = box->windowTitle();
    width = box->width();
    box->reject();
  });
  // trigger returns only after the timer has rejected the box.
  action->trigger();
  QCOMPARE(shownCaption, caption);
  // The box must be at least as wide as its caption needs in a title bar.
  QVERIFY2(width >= ui::TitleBarWidth(caption),
           qPrintable(QStringLiteral("%1 wide, its caption needs %2").arg(width).arg(ui::TitleBarWidth(caption))));
}

void ResultChartsTest::eachMenuReachesItsOwnChart_data() {
  QTest::addColumn<int>("index");
  // One row per chart, named C10, C20, C11 and C21.
  for (int i = 0; i < 4; ++i) QTest::newRow(kChartNames[i]) << i;
}

void ResultChartsTest::eachMenuReachesItsOwnChart() {
  QFETCH(int, index);
  START_WINDOW(w);
  // Both pages are drawn, so every chart holds one bar.
  DrawCd(*w, {{0, 30, 3}});
  DrawAtip(*w, false, {{0, 15, 6, 75}});
  ChartOf c = Chart(*w, index);
  // Switching the automatic maximum off keeps the range shown, so the fixed maximum must equal the
  // series' highest value.
  const double shown = c.series->MaxValue();
  // One title answer and one colour answer serve the single title and colour commands below.
  fakes_.input.answers = {QStringLiteral("Mine")};
  fakes_.colours.answers = {0x654321u};
  // Each command toggles or asks once: log on, marks on, automatic maximum off, then title and
  // colour.
  for (QAction* a : {c.menu->cmdLog, c.menu->cmdShowMarks, c.menu->cmdAutoY, c.menu->cmdSetTitle,
                     c.menu->cmdSetLineColor})
    a->trigger();
  QVERIFY(c.chart->LeftAxis().Logarithmic() && c.chart->RightAxis().Logarithmic());
  QVERIFY(c.series->MarksVisible());
  QVERIFY(!c.chart->LeftAxis().AutomaticMaximum() && !c.chart->RightAxis().AutomaticMaximum());
  QCOMPARE(c.chart->LeftAxis().Maximum(), shown);
  QVERIFY(c.menu->cmdSetYMax->isEnabled());
  QCOMPARE(c.chart->Title(), QStringList{QStringLiteral("Mine")});
  // The stored colour is drawn converted by chart::Bgr.
  QCOMPARE(c.series->ColorAt(0), chart::Bgr(0x654321));
  // The colour fields in the same index order as Chart.
  const int32_t colours[] = {w->Bler1Color, w->Bler2Color, w->Atip1Color, w->Atip2Color};
  QCOMPARE(colours[index], 0x654321);
  // None of the commands may reach another chart, its menu or its colour.
  for (int other = 0; other < 4; ++other) {
    if (other == index) continue;
    ChartOf o = Chart(*w, other);
    QVERIFY(!o.chart->LeftAxis().Logarithmic() && !o.chart->RightAxis().Logarithmic());
    QVERIFY(!o.series->MarksVisible());
    QVERIFY(o.chart->LeftAxis().AutomaticMaximum() && o.chart->RightAxis().AutomaticMaximum());
    QVERIFY(!o.menu->cmdSetYMax->isEnabled());
    QVERIFY(o.chart->Title() != QStringList{QStringLiteral("Mine")});
    QVERIFY(colours[other] != 0x654321);
  }
  // Back on: automatic again, the maximum item disabled; linear; no marks.
  for (QAction* a : {c.menu->cmdLog, c.menu->cmdShowMarks, c.menu->cmdAutoY}) a->trigger();
  QVERIFY(!c.chart->LeftAxis().Logarithmic() && !c.chart->RightAxis().Logarithmic());
  QVERIFY(!c.series->MarksVisible());
  QVERIFY(c.chart->LeftAxis().AutomaticMaximum() && c.chart->RightAxis().AutomaticMaximum());
  QVERIFY(!c.menu->cmdSetYMax->isEnabled());
  // Only the BLER menus hold the error and delete commands.
  QCOMPARE(c.menu->cmdDelHighest != nullptr, index < 2);
}

// ---------------------------------------------------------------------------------------
// Combine and Split

void ResultChartsTest::combineAndSplit() {
  START_WINDOW(w);
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  // The two charts share the tab's height less 15 pixels of margins; for example, a tab 415 high
  // gives 200 each.
  const int half = (w->tabBLER->height() - 15) / 2;
  QCOMPARE(w->chBLER1->height(), half);
  QCOMPARE(w->chBLER2->height(), half);

  // Split charts: nothing to do.
  w->cmdSplit->click();
  QVERIFY(!w->ChartsCombined(TfrmMain::kPageBler));
  QCOMPARE(w->chBLER1->SeriesCount(), 1);

  w->cmdCombine->click();
  QVERIFY(w->ChartsCombined(TfrmMain::kPageBler));
  QVERIFY(!w->ChartsCombined(TfrmMain::kPageAtip));
  // The upper chart takes both halves and the 5-pixel gap between them, while the lower chart is
  // hidden and empty.
  QCOMPARE(w->chBLER1->height(), 2 * half + 5);
  QVERIFY(w->chBLER2->isHidden());
  QCOMPARE(w->chBLER2->SeriesCount(), 0);
  // The lower series is moved into the upper chart, not copied.
  QCOMPARE(w->BLERSeries2->ParentChart(), w->chBLER1);
  // A second Combine must not grow the chart again or add another series.
  w->cmdCombine->click();  // once only
  QCOMPARE(w->chBLER1->height(), 2 * half + 5);
  QCOMPARE(w->chBLER1->SeriesCount(), 2);

  // A redraw draws into the series where it is; a new layout keeps the charts combined.
  DrawCd(*w, {{0, 4, 1}});
  QCOMPARE(w->BLERSeries2->Count(), 1);
  w->resize(w->width() + 40, w->height() + 60);
  // A resize lays the tab out again; QTRY_COMPARE waits for the new height, still combined.
  QTRY_COMPARE(w->chBLER1->height(), 2 * ((w->tabBLER->height() - 15) / 2) + 5);
  QVERIFY(w->chBLER2->isHidden());

  // The ATER/ADER page has its own state.
  w->pgFun->setCurrentIndex(TfrmMain::kPageAtip);
  w->cmdCombine->click();
  QVERIFY(w->ChartsCombined(TfrmMain::kPageAtip));
  QCOMPARE(w->ATIPSeries2->ParentChart(), w->chATIP1);
  w->cmdSplit->click();
  QVERIFY(!w->ChartsCombined(TfrmMain::kPageAtip));
  QVERIFY(w->ChartsCombined(TfrmMain::kPageBler));

  // The Performance page has no pair to combine.
  w->pgFun->setCurrentIndex(TfrmMain::kPagePerf);
  w->cmdSplit->click();
  QVERIFY(w->ChartsCombined(TfrmMain::kPageBler));

  w->pgFun->setCurrentIndex(TfrmMain::kPageBler);
  w->cmdSplit->click();
  const int newHalf = (w->tabBLER->height() - 15) / 2;
  QVERIFY(!w->ChartsCombined(TfrmMain::kPageBler));
  QCOMPARE(w->chBLER1->height(), newHalf);
  // Split puts the lower chart back below the upper one: 5 pixels from the left, half + 10 from
  // the top, and 10 pixels narrower than the tab.
  QCOMPARE(w->chBLER2->geometry(), QRect(5, 5 + newHalf + 5, w->tabBLER->width() - 10, newHalf));
  QVERIFY(w->chBLER2->isVisible());
  QCOMPARE(w->BLERSeries2->ParentChart(), w->chBLER2);
  QCOMPARE(w->chBLER1->SeriesCount(), 1);
  // A second Split changes nothing.
  w->cmdSplit->click();
  QCOMPARE(w->chBLER1->height(), newHalf);
}

// A DVD scanned with PI over 8 ECC blocks and PIF over 1, then combined by the user: the
// PI bars stand over the PIF bars of their LBAs, across the whole chart.
void ResultChartsTest::combinedSumsOfDifferentSizesShareOneAxis() {
  START_WINDOW(w);
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  NewBlerResults(*w, kDvd, false);
  // PI is recorded for every 8th block only, giving 750 PI bars against 6000 PIF bars; block 4000
  // is a multiple of 8, so both lists peak there.
  constexpr int kBlocks = 6000, kPeak = 4000;  // the peaks' ECC block
  for (int block = 0; block < kBlocks; ++block) {
    // Blocks are 16 LBAs apart, so matching blocks share an LBA.
    w->lstDvdPif->push_back({block * 16, block == kPeak ? 40 : 1});
    if (block % 8 == 0) w->lstDvdPi->push_back({block * 16, block == kPeak ? 300 : 20});
  }
  w->RedrawChart(TfrmMain::kPageBler, true);
  w->RedrawChart(TfrmMain::kPageBler, false);
  // The click goes through the widget, as a user's would.
  QTest::mouseClick(w->cmdCombine, Qt::LeftButton);
  QVERIFY(w->ChartsCombined(TfrmMain::kPageBler));

  chart::Chart* c = w->chBLER1;
  // A fixed maximum of 400 gives stable pixel rows for the values 300 and 20.
  QVERIFY(c->LeftAxis().SetMaximum(400));
  c->LeftAxis().SetAutomaticMaximum(false);
  const QImage image = c->Render();
  // The geometry maps values to pixel rows and positions to pixel columns in the rendered image.
  const chart::ChartGeometry g = c->Geometry(c->rect());
  const QColor pi = chart::ColorFromBgr(static_cast<uint32_t>(w->Bler1Color));
  // True when the pixel at that column, on the row of the value, has the PI colour.
  auto piAt = [&](int x, double value) { return image.pixelColor(x, g.RowOf(value)) == pi; };
  // The PI peak over the PIF peak.
  const int peak = static_cast<int>(g.XOf(kPeak));
  // One pixel either side allows for rounding of the column.
  QVERIFY(piAt(peak, 300) || piAt(peak - 1, 300) || piAt(peak + 1, 300));
  // PI bars up to the right end.
  int lastPi = -1;
  for (int x = g.plot.left(); x <= g.plot.right(); ++x)
    if (piAt(x, 20)) lastPi = x;
  // The last PI bar must end within 3 pixels of the plot's right edge.
  QVERIFY2(lastPi >= g.plot.right() - 3, qPrintable(QString::number(lastPi)));
}

// ---------------------------------------------------------------------------------------
// Settings

// What the commands change is stored when the window closes, and comes back.
void ResultChartsTest::commandsReachTheRegistryOnClose() {
  {
    // The window is destroyed at the end of this block, and closing it stores the settings.
    START_WINDOW(w);
    DrawCd(*w, {{0, 30, 3}});
    // Colours in trigger order: the four line colours, then the error colour.
    fakes_.colours.answers = {0x010203u, 0x040506u, 0x070809u, 0x0A0B0Cu, 0x0D0E0Fu};
    w->mnuPopC10.cmdSetLineColor->trigger();
    w->mnuPopC20.cmdSetLineColor->trigger();
    w->mnuPopC11.cmdSetLineColor->trigger();
    w->mnuPopC21.cmdSetLineColor->trigger();
    w->mnuPopC10.cmdSetErrColor->trigger();
    // -1 goes to the error value, and 50 to the Y maximum.
    fakes_.input.answers = {QStringLiteral("-1"), QStringLiteral("50")};
    w->mnuPopC20.cmdSetErrValue->trigger();
    w->mnuPopC20.cmdLog->trigger();
    w->mnuPopC11.cmdShowMarks->trigger();
    // Turning the automatic maximum off enables "Set Y axis maximum", which takes the 50.
    w->mnuPopC21.cmdAutoY->trigger();
    w->mnuPopC21.cmdSetYMax->trigger();
  }
  const OSInfo os;
  // The default is a value no check below expects, so a missing entry fails the comparison.
  auto reg = [&os](const char* name) { return os.RegReadInt("Brivel", name, 0xDEADBEEF); };
  QCOMPARE(reg("BLER1_COLOR"), 0x010203u);
  QCOMPARE(reg("BLER2_COLOR"), 0x040506u);
  QCOMPARE(reg("ATIP1_COLOR"), 0x070809u);
  QCOMPARE(reg("ATIP2_COLOR"), 0x0A0B0Cu);
  QCOMPARE(reg("BLER_ERROR_COLOR"), 0x0D0E0Fu);
  // The error value -1 is stored as an unsigned 32-bit number.
  QCOMPARE(reg("BLER_ERROR_VALUE"), 0xFFFFFFFFu);
  QCOMPARE(reg("BLER2_LOGARITHMIC"), 1u);
  // Settings that no command touched keep their defaults.
  QCOMPARE(reg("BLER1_LOGARITHMIC"), 0u);
  QCOMPARE(reg("ATIP1_MARK"), 1u);
  QCOMPARE(reg("ATIP2_YAUTO"), 0u);
  QCOMPARE(reg("ATIP2_YMAX"), 50u);
  QCOMPARE(reg("ATIP1_YAUTO"), 1u);

  // A new window reads the stored settings back into its menus and axes.
  START_WINDOW(w);
  QCOMPARE(w->BlerErrorValue, -1);
  QVERIFY(w->mnuPopC20.cmdLog->isChecked() && w->chBLER2->LeftAxis().Logarithmic());
  QVERIFY(w->mnuPopC11.cmdShowMarks->isChecked());
  QVERIFY(!w->mnuPopC21.cmdAutoY->isChecked() && w->mnuPopC21.cmdSetYMax->isEnabled());
  QCOMPARE(w->chATIP2->LeftAxis().Maximum(), 50.0);
}

// ---------------------------------------------------------------------------------------
// Scans of simulated discs, drawn from the window's own lists

struct ScanCase {
  // Names of the simulated drive and disc profiles to load.
  const char* drive;
  const char* disc;
  // The scan to run; its page member selects the BLER or the ATER/ADER charts.
  WindowScan scan;
  // true when labels are minutes:seconds:frames, false when hexadecimal.
  bool cdLabels;
};
// Lets ScanCase be a column type in the test tables.
Q_DECLARE_METATYPE(ScanCase)

void ResultChartsTest::scansOfEachKindDrawConsistently_data() {
  QTest::addColumn<ScanCase>("c");
  // The CD range holds the disc's unreadable scratch; the DVD and BD ranges theirs.
  QTest::newRow("CD") << ScanCase{"cdrw-drive", "cdr-errors-disc", {0, 329000, 331500}, true};
  QTest::newRow("DVD, PI and PIF together")
      << ScanCase{"dvd-writer", "dvdplusr-dl-errors-disc", {0, 3599000, 3601000, 8, 8}, false};
  QTest::newRow("DVD, PI and PIF apart")
      << ScanCase{"dvd-writer", "dvdplusr-dl-errors-disc", {0, 3599000, 3601000, 8, 1}, false};
  QTest::newRow("BD")
      << ScanCase{"bd-writer", "bdr-dl-errors-disc", {0, 17995000, 18005000, 1, 1}, false};
  QTest::newRow("ATIP")
      << ScanCase{"cdrw-drive", "cdr-atip-errors-blank", {1, 179000, 186000}, true};
  QTest::newRow("ADIP")
      << ScanCase{"dvd-writer", "dvdplusr-adip-errors-blank", {1, 1145000, 1175000}, false};
}

void ResultChartsTest::scansOfEachKindDrawConsistently() {
  QFETCH(ScanCase, c);
  // The scan runs on simulated time, moved past zero first.
  platform::UseSimulatedTime(true);
  platform::AdvanceSimulatedTime(1'000'000);
  simdrive::Profile drive, disc;
  std::string error;
  QVERIFY2(simdrive::Profile::Load(c.drive, &drive, &error) &&
               simdrive::Profile::Load(c.disc, &disc, &error),
           error.c_str());
  // The drive skips its warm-up, so the scan does not wait.
  drive.Set("measure_warmup_ms", "0");
  // The drive is registered with its disc before the window opens, so the window finds it.
  QVERIFY(simdrive::AddDrive(drive, disc));
  UseSptiTransport();
  auto w = std::make_unique<TfrmMain>();
  QVERIFY(!w->StartFailed());
  // The media type decides below which list the charts were drawn from.
  const uint8_t mediaType = w->Device->GetMediaType();
  const WindowScan& scan = c.scan;
  // The scan fills the window's own lists, which the redraws then draw.
  RunScanIntoWindow(*w, scan);
  w->RedrawChart(scan.page, true);
  w->RedrawChart(scan.page, false);

  // The bars each chart must show, made from the records.
  struct Expected {
    int32_t lba;
    bool error;    // an unreadable sample
    double value;  // of a measured one
  };
  // An unreadable sample expects an error bar; a measured one expects its value read unsigned, as
  // in the "counts are unsigned" row.
  auto reading = [](int32_t lba, int32_t v) {
    return Expected{lba, v == U, double(static_cast<uint32_t>(v))};
  };
  QList<Expected> expected[2];
  QString curs[2];
  if (scan.page == TfrmMain::kPageBler) {
    auto addPairs = [&](const ErrorSampleList& list) {
      for (const ErrorSample& r : list) {
        expected[0].push_back(reading(r.Lba, r.Value1));
        expected[1].push_back(reading(r.Lba, r.Value2));
      }
    };
    // The same ranges pick the list as on the window: 26 to 28 is BD, below 16 is CD, otherwise
    // DVD with PI and PIF together or apart.
    if (mediaType >= 26 && mediaType <= 28)
      addPairs(*w->lstBD);
    else if (mediaType < 16)
      addPairs(*w->lstCD);
    else if (w->PiEqualsPif)
      addPairs(*w->lstDvdPiPif);
    // The split DVD lists are always appended, so the counts match only if they are empty unless
    // PI and PIF were kept apart.
    for (const SplitErrorSample& r : *w->lstDvdPi) expected[0].push_back(reading(r.Lba, r.Value));
    for (const SplitErrorSample& r : *w->lstDvdPif) expected[1].push_back(reading(r.Lba, r.Value));
    curs[0] = w->lblCurC10->text();
    curs[1] = w->lblCurC20->text();
  } else {
    for (const AtipSample& r : *w->lstAtip) {
      // ATIP percentages are never error bars; the continuous errors can be.
      expected[0].push_back({r.Lba, false, double(AtipPercent(r.Errors, r.Total))});
      expected[1].push_back(reading(r.Lba, r.Continuous));
    }
    curs[0] = w->lblCurC11->text();
    curs[1] = w->lblCurC21->text();
  }
  chart::Series* series[2] = {scan.page == 0 ? w->BLERSeries1.get() : w->ATIPSeries1.get(),
                              scan.page == 0 ? w->BLERSeries2.get() : w->ATIPSeries2.get()};
  int unreadable = 0;
  for (int k = 0; k < 2; ++k) {
    // More than 10 bars per chart, so the checks cover a real scan.
    QVERIFY(expected[k].size() > 10);
    QCOMPARE(series[k]->Count(), int(expected[k].size()));
    double top = 0;
    for (int i = 0; i < series[k]->Count(); ++i) {
      const Expected& e = expected[k][i];
      // The label is worked out independently: for example, LBA 4350 gives 4500 frames, which
      // reads "01:00:00".
      const uint32_t a = static_cast<uint32_t>(e.lba) + 150;
      const QString label = c.cdLabels ? QString::asprintf("%02u:%02u:%02u", a / 4500, a / 75 % 60,
                                                           a % 75)
                                       : QString::number(e.lba, 16).toUpper() + QLatin1Char('h');
      QCOMPARE(series[k]->Label(i), label);
      QCOMPARE(series[k]->Tag(i), e.error ? TfrmMain::kErrorBarTag : uint8_t(0));
      // Error bars stand at the current error value, and measured bars at their value.
      QCOMPARE(series[k]->Value(i), e.error ? double(w->BlerErrorValue) : e.value);
      unreadable += e.error;
      if (!e.error) top = std::max(top, e.value);
    }
    QVERIFY(top > 0);
    const bool percentage = scan.page == 1 && k == 0;
    // The upper ATER/ADER "Cur." is the highest percentage with one decimal; the others are whole
    // numbers.
    QCOMPARE(curs[k], percentage ? QString::fromStdString(FormatFixed(top, 3, 1))
                                 : QString::number(qulonglong(top)));
  }
  // ATIP scans end here; the delete commands exist only on the BLER menus.
  if (scan.page == TfrmMain::kPageAtip) return;
  // The scratch gives error bars in both charts.
  QVERIFY(unreadable >= 2);

  // Deleting the highest value of each chart leaves the figures consistent: the total
  // loses exactly that value, "Cur." is the highest measured value left.
  for (int k = 0; k < 2; ++k) {
    QLabel* tot = k == 0 ? w->lblTotC10 : w->lblTotC20;
    QLabel* cur = k == 0 ? w->lblCurC10 : w->lblCurC20;
    // The total is read before the delete, so its drop can be compared with "Cur.".
    const qlonglong before = tot->text().toLongLong();
    const double top = curs[k].toDouble();
    (k == 0 ? w->mnuPopC10 : w->mnuPopC20).cmdDelHighest->trigger();
    // The total drops by exactly the deleted value, which is the old "Cur.".
    QCOMPARE(tot->text().toLongLong(), before - qlonglong(top));
    QCOMPARE(series[k]->Count(), int(expected[k].size()) - 1);
    double left = 0;
    for (int i = 0; i < series[k]->Count(); ++i)
      if (series[k]->Tag(i) == 0) left = std::max(left, series[k]->Value(i));
    // "Cur." becomes the highest measured bar left, error bars not counted.
    QCOMPARE(cur->text(), QString::number(qulonglong(left)));
  }
  fakes_.colours.answers = {0x123456u};
  // A colour change restyles the bars left, so the deleted bar stays gone.
  w->mnuPopC20.cmdSetLineColor->trigger();
  QCOMPARE(series[1]->Count(), int(expected[1].size()) - 1);
  ExpectColours(*series[1], 0x123456, kGreen);
}

// Creates the application and runs the slots in declaration order, with init and cleanup around
// each one.
QTEST_MAIN(ResultChartsTest)
#include "test_result_charts.moc"
