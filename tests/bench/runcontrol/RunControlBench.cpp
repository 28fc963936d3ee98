// Whole error-rate scans started from the main window (off-screen, modelled time) next to
// the same scans run headless, on the simulated drive: an 80-minute CD-R with errors and
// a clean one (C1/C2), a full DVD+R DL (PI/PIF) and a full BD-50 (LDC/BIS).
//
// For each it prints the wall time and the wall time per sample of both runs and their
// ratio, the unreadable records and errors of both, and how well the window's event loop
// kept up during the scan: a probe widget asks for a repaint every 10 ms, and the bench
// reports the paints and the longest time between two of them.
//
// With --real-clock the drives' time runs with the real clock and jumps ahead by their
// modelled waits, as in the program started on simulated drives: a host that falls
// behind (a busy machine, a stalled window) lets the disc turn on meanwhile, as a real
// drive's does.
//
//   runcontrol_bench [--runs N] [--real-clock] [CD] [clean] [DVD] [BD]
//   (3 runs; every disc when none is named)
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../SimBench.h"
#include "drive/AtapiDevice.h"
#include "drive/OSInfo.h"
#include "engine/BlerThread.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/LanguageAppliers.h"

namespace {

struct Disc {
  const char* title;
  const char* drive;
  const char* disc;
  bool cd;
};

struct Run {
  double wall = 0;     // seconds
  double cpu = 0;      // seconds of the process's threads, user and system
  double samples = 0;  // CD records, or measured DVD/BD blocks
  size_t unreadable = 0;  // records marked unreadable
  int32_t errors = 0;
  std::string endText;
};

template <class List>
size_t UnreadableIn(const List* list) {
  size_t n = 0;
  if (list)
    for (const auto& r : *list) {
      if constexpr (requires { r.Value1; })
        n += r.Value1 == SAMPLE_UNREADABLE;
      else
        n += r.Value == SAMPLE_UNREADABLE;
    }
  return n;
}

// The whole disc's range, as the headless scan and the window both take it.
uint32_t WholeDisc(bool cd) {
  const auto device = OpenFirstSimulatedDrive();
  if (!device) return 0;
  return cd ? device->CdCapacity() : device->DiscCapacity();
}

Run Headless(bool cd, uint32_t endLba) {
  Run run;
  const auto device = OpenFirstSimulatedDrive();
  if (!device) return run;
  bench::EndTextView view;
  bench::WholeDiscBlerScan scan(*device, !cd, endLba, view);
  const bench::RunTimes times = bench::RunToEnd<BlerThread>(scan.params);
  run.wall = times.wall;
  run.cpu = times.cpu;
  run.samples = scan.Samples();
  run.unreadable = UnreadableIn(&scan.cd) + UnreadableIn(&scan.combined) + UnreadableIn(&scan.pi) +
                   UnreadableIn(&scan.pif) + UnreadableIn(&scan.bd);
  run.errors = scan.errors;
  run.endText = view.last;
  return run;
}

// Counts the paints of a widget and the longest time between two while armed.
class PaintProbe : public QObject {
 public:
  explicit PaintProbe(QWidget* widget) : widget_(widget) {
    widget_->installEventFilter(this);
    QObject::connect(&timer_, &QTimer::timeout, widget_, [this] { widget_->update(); });
    timer_.start(10);
  }
  void Arm() {
    armed_ = true;
    paints = 0;
    longestGapMs = 0;
    longGaps = 0;
    clock_.start();
  }
  void Disarm() {
    if (!armed_) return;
    armed_ = false;
    const double gap = clock_.nsecsElapsed() / 1e6;  // from the last paint to the end
    if (gap > longestGapMs) longestGapMs = gap;
    if (gap > 100) ++longGaps;
  }
  long paints = 0;
  double longestGapMs = 0;
  long longGaps = 0;  // over 100 ms

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (armed_ && watched == widget_ && event->type() == QEvent::Paint) {
      ++paints;
      const double gap = clock_.nsecsElapsed() / 1e6;
      if (gap > longestGapMs) longestGapMs = gap;
      if (gap > 100) ++longGaps;
      clock_.restart();
    }
    return false;
  }

 private:
  QWidget* widget_;
  QTimer timer_;
  QElapsedTimer clock_;
  bool armed_ = false;
};

// The window, telling the bench when the scan shows its end text (its last hand-back).
class BenchWindow : public TfrmMain {
 public:
  std::function<void()> onEndText;
  void SetStatusText(const std::string& text) override {
    TfrmMain::SetStatusText(text);
    if (onEndText && (text == "Done." || text == "Cancelled.")) onEndText();
  }
};

Run InWindow(bool cd, uint32_t endLba, PaintProbe** probeOut,
             std::unique_ptr<TfrmMain>* keep) {
  auto frm = std::make_unique<BenchWindow>();
  Run run;
  if (frm->StartFailed()) return run;
  // The probe sits in the status bar, which stays visible on every page.
  auto* probe = new QLabel(QStringLiteral("·"), frm->Sbar);
  frm->Sbar->addPermanentWidget(probe);
  auto* paints = new PaintProbe(probe);
  paints->setParent(frm.get());
  *probeOut = paints;
  frm->pgFun->setCurrentIndex(TfrmMain::kPageBler);
  frm->optLBAMode0->setChecked(true);
  frm->txtLBAS0->SetText(QStringLiteral("0"));
  frm->txtLBAE0->SetText(QString::number(endLba, 16).toUpper());
  frm->txtPISum0->SetText(QStringLiteral("8"));
  frm->txtPOSum0->SetText(QStringLiteral("1"));
  frm->cboSpeed0->setCurrentIndex(0);
  // Let the window settle (splash, first paints) before timing.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

  // The repaints are counted from the scan's start to its end text; the wall time runs
  // from the click to the end of the end handler.
  frm->onEndText = [paints] { paints->Disarm(); };
  const double cpuStart = bench::ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  frm->cmdStartTest->click();
  paints->Arm();
  while (frm->TestRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = bench::ProcessCpuSeconds() - cpuStart;
  run.samples = cd ? static_cast<double>(frm->lstCD->size()) : frm->SamplingCount;
  run.unreadable = UnreadableIn(frm->lstCD.get()) + UnreadableIn(frm->lstDvdPiPif.get()) +
                   UnreadableIn(frm->lstDvdPi.get()) + UnreadableIn(frm->lstDvdPif.get()) +
                   UnreadableIn(frm->lstBD.get());
  run.errors = frm->ErrorCount;
  run.endText = frm->StatusText(0).toStdString();
  *keep = std::move(frm);
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs the scan headless and from the window by turns, runs times each (the machine's
// load changes from minute to minute), and prints every run and the medians.
bool Bench(const Disc& d, int runs) {
  std::string error;
  if (!simdrive::AddDrive(d.drive, d.disc, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  const uint32_t endLba = WholeDisc(d.cd);
  std::printf("%s: drive %s, disc %s, LBA 0 to %u at maximum speed\n", d.title, d.drive, d.disc,
              endLba);
  auto print = [](const char* how, const Run& r) {
    std::printf("  %-8s wall %7.3f s, %9.0f samples, %6.2f us per sample, cpu %7.3f s, "
                "%zu unreadable, %d errors (end: %s)\n",
                how, r.wall, r.samples, r.samples > 0 ? r.wall * 1e6 / r.samples : 0.0, r.cpu,
                r.unreadable, r.errors, r.endText.c_str());
  };
  std::vector<double> headlessUs, windowUs, ratios;
  double longestGap = 0;
  long longGaps = 0;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    const Run headless = Headless(d.cd, endLba);
    PaintProbe* probe = nullptr;
    std::unique_ptr<TfrmMain> window;
    const Run shown = InWindow(d.cd, endLba, &probe, &window);
    print("headless", headless);
    print("window", shown);
    if (probe)
      std::printf("  window repaints during the scan: %ld, longest gap %.1f ms, gaps over 100 ms: %ld\n",
                  probe->paints, probe->longestGapMs, probe->longGaps);
    ok = ok && shown.samples > 0 && headless.samples > 0;
    if (!ok) break;
    headlessUs.push_back(headless.wall * 1e6 / headless.samples);
    windowUs.push_back(shown.wall * 1e6 / shown.samples);
    ratios.push_back(shown.wall / headless.wall);
    if (probe) {
      longestGap = std::max(longestGap, probe->longestGapMs);
      longGaps += probe->longGaps;
    }
    window.reset();
  }
  if (ok)
    std::printf("  median of %d: headless %.2f us per sample, window %.2f us per sample, "
                "window / headless %.2f; longest gap %.1f ms, gaps over 100 ms: %ld\n",
                runs, Median(headlessUs), Median(windowUs), Median(ratios), longestGap, longGaps);
  simdrive::RemoveAllDrives();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::Application app(argc, argv);
  ui::SetUpFonts();

  bool realClock = false;
  for (int i = 1; i < argc; ++i) realClock = realClock || std::strcmp(argv[i], "--real-clock") == 0;
  // Only simulated drives, in modelled time (or on the real clock); a scratch registry and
  // folder, no report shown, no sound.
  const bench::SimulatedDrivesOnly simulated;
  if (realClock) platform::UseSimulatedTime(true, /*followRealClock=*/true);
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("brivel-runcontrol-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  platform::registry::SetRegistryFile((scratch / "registry").string());
  OSInfo().RegWriteInt("Brivel", "ShowSummaryReport", 0);
  OSInfo().RegWriteInt("Brivel", "SPTI", 1);
  QDir::setCurrent(QString::fromStdString(scratch.string()));
  platform::AdvanceSimulatedTime(1'000'000);

  const Disc discs[] = {
      {"CD", "cdrw-drive", "cdr-errors-disc", true},
      {"clean CD-R", "cdrw-drive", "cdr-disc", true},
      {"DVD+R DL", "dvd-writer", "dvdplusr-dl-errors-disc", false},
      {"BD-50", "bd-writer", "bdr-dl-errors-disc", false},
  };
  int runs = 3;
  std::vector<std::string> named;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--real-clock") == 0)
      continue;
    else
      named.push_back(argv[i]);
  }
  bool ok = true;
  for (const Disc& d : discs) {
    bool chosen = named.empty();
    for (const std::string& n : named) chosen |= std::strncmp(d.title, n.c_str(), n.size()) == 0;
    if (chosen) ok = Bench(d, runs) && ok;
  }

  platform::registry::SetRegistryFile("");
  std::filesystem::remove_all(scratch);
  return ok ? 0 : 1;
}
