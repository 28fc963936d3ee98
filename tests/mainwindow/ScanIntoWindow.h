// Runs a scan of the window's drive into the window's own result lists, with the
// parameters a Start of the page would hand it, and waits for its end handler (which
// returns the window to the idle state).
#pragma once

#include <memory>

#include "drive/OSInfo.h"
#include "engine/AtipThread.h"
#include "engine/BlerThread.h"
#include "mainwindow/frmBrivel2.h"

#include "ScratchWindowWorld.h"

// Makes the next window reach its drives through SPTI: the scans here run on the
// simulated clock, and the SPTI transport answers each command in the calling thread.
inline void UseSptiTransport() { OSInfo().RegWriteInt("Brivel", "SPTI", 1); }

struct WindowScan {
  int page = TfrmMain::kPageBler;
  uint32_t start = 0, end = 0;
  int16_t piSum = 8, pifSum = 1;  // BLER page
};

// The five BLER lists as a Start makes them, empty, for a disc of this MediaType code.
inline void NewBlerResults(TfrmMain& w, uint8_t mediaType, bool piEqualsPif = true) {
  w.BlerParams.MediaType = mediaType;
  w.PiEqualsPif = piEqualsPif;
  w.lstCD = std::make_unique<ErrorSampleList>();
  w.lstBD = std::make_unique<ErrorSampleList>();
  w.lstDvdPiPif = std::make_unique<ErrorSampleList>();
  w.lstDvdPi = std::make_unique<SplitErrorSampleList>();
  w.lstDvdPif = std::make_unique<SplitErrorSampleList>();
}

inline void RunScanIntoWindow(TfrmMain& w, const WindowScan& scan) {
  // As a Start: busy, so that no disc poll reaches the drive while the scan uses it.
  w.EnterBusyState();
  const uint8_t mediaType = w.Device->GetMediaType();
  TestThread* thread = nullptr;
  if (scan.page == TfrmMain::kPageBler) {
    NewBlerResults(w, mediaType, scan.piSum == scan.pifSum);
    BlerScanParams& p = w.BlerParams;
    p.Device = w.Device;
    p.IsDvd = mediaType > 15;
    p.StartLba = scan.start;
    p.EndLba = scan.end;
    p.pSamplingCount = &w.SamplingCount;
    p.pErrorCount = &w.ErrorCount;
    p.PiSum = p.PiSum2 = scan.piSum;
    p.PifSum = scan.pifSum;
    p.lstCD = w.lstCD.get();
    p.lstDvdPiPif = w.lstDvdPiPif.get();
    p.lstDvdPi = w.lstDvdPi.get();
    p.lstDvdPif = w.lstDvdPif.get();
    p.lstBD = w.lstBD.get();
    p.View = &w;
    thread = new BlerThread(w.TestDispatcher(), &p);
  } else {
    w.lstAtip = std::make_unique<AtipSampleList>();
    AtipScanParams& p = w.AtipParams;
    p.Device = w.Device;
    p.IsDvd = mediaType > 15;
    p.StartLba = scan.start;
    p.EndLba = scan.end;
    p.Speed = p.IsDvd ? 1 : 4;
    p.lstAtip = w.lstAtip.get();
    p.View = &w;
    thread = new AtipThread(w.TestDispatcher(), &p);
  }
  w.RunTestThread(scan.page, thread, mediaType);
  RunEventsUntil([&w] { return !w.TestRunning(); });
}
