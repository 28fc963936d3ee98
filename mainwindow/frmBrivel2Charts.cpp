// The result charts after a test.
//
// Stand-ins until the chart commands come: the redraw fills the chart's series from the
// page's result list and puts the largest readable value into the chart's "Cur." label;
// the spike removal does nothing.
#include <QLabel>

#include <algorithm>
#include <vector>

#include "drive/Support.h"
#include "engine/AtipThread.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"

void TfrmMain::RedrawChart(int page, bool upper) {
  SetStatus(Msg(7) + QStringLiteral(" ..."));
  struct Bar {
    int32_t lba;
    double value;
    bool readable;
  };
  std::vector<Bar> bars;
  bool listExists = false;
  const int code = BlerParams.MediaType;
  if (page == kPageBler) {
    const bool bd = code >= 26 && code <= 28;
    const bool dvd = (code >= 16 && code <= 25) || (code >= 29 && code <= 31);
    const ErrorSampleList* pairs = bd     ? lstBD.get()
                                   : !dvd ? lstCD.get()
                                   : PiEqualsPif ? lstDvdPiPif.get()
                                                 : nullptr;
    if (pairs) {
      listExists = true;
      for (const ErrorSample& s : *pairs) {
        const int32_t v = upper ? s.Value1 : s.Value2;
        // A CD sample is unreadable as a whole; a DVD or BD value on its own.
        const bool readable = bd || dvd ? v != SAMPLE_UNREADABLE
                                        : s.Value1 != SAMPLE_UNREADABLE || s.Value2 != SAMPLE_UNREADABLE;
        bars.push_back({s.Lba, static_cast<double>(static_cast<uint32_t>(v)), readable});
      }
    } else if (const SplitErrorSampleList* split = upper ? lstDvdPi.get() : lstDvdPif.get()) {
      listExists = true;
      for (const SplitErrorSample& s : *split)
        bars.push_back({s.Lba, static_cast<double>(static_cast<uint32_t>(s.Value)),
                        s.Value != SAMPLE_UNREADABLE});
    }
  } else if (page == kPageAtip && lstAtip) {
    listExists = true;
    for (const AtipSample& s : *lstAtip)
      bars.push_back({s.Lba, upper ? AtipPercent(s.Errors, s.Total) : s.Continuous, true});
  }
  if (page == kPageBler || page == kPageAtip) {
    const bool bler = page == kPageBler;
    chart::Series* series = bler ? (upper ? BLERSeries1.get() : BLERSeries2.get())
                                 : (upper ? ATIPSeries1.get() : ATIPSeries2.get());
    const int32_t colour = bler ? (upper ? Bler1Color : Bler2Color) : (upper ? Atip1Color : Atip2Color);
    series->Clear();
    if (listExists) {
      double maximum = 0;
      for (const Bar& b : bars) {
        if (b.readable) {
          series->Add(b.value, b.lba, chart::Bgr(static_cast<uint32_t>(colour)));
          maximum = std::max(maximum, b.value);
        } else {
          series->Add(BlerErrorValue, b.lba, chart::Bgr(static_cast<uint32_t>(BlerErrorColor)));
        }
      }
      QLabel* cur = bler ? (upper ? lblCurC10 : lblCurC20) : (upper ? lblCurC11 : lblCurC21);
      cur->setText(!bler && upper ? QString::fromStdString(FormatFixed(maximum, 3, 1))
                                  : QString::number(static_cast<uint32_t>(maximum)));
    }
  }
  SetStatus(Msg(3));
}

void TfrmMain::RemoveSpike() {}
