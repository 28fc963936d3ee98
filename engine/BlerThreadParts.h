// Small pieces the error-rate scans' files share: label texts, status texts and the
// refresh rule of the DVD and BD figures. Internal to engine/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "drive/Support.h"
#include "engine/TestView.h"

namespace bler {

// A counter reading that carries no sample: the measurement still warms up, or it cannot
// measure the stretch.
inline constexpr int32_t kCounterWarmingUp = 208;

inline std::string Decimal(int32_t v) { return std::to_string(v); }

// The labels of the first metric (C1, PI, LDC; which = 1) or the second (C2, PIF, BIS;
// which = 2): current, average and total.
inline void ShowMetric(TestView* view, int which, int32_t current, float average, int32_t total) {
  view->SetLabelText(which == 1 ? LabelId::lblCurC10 : LabelId::lblCurC20, Decimal(current));
  view->SetLabelText(which == 1 ? LabelId::lblAvgC10 : LabelId::lblAvgC20,
                     FormatFixed(average, 4, 2));
  view->SetLabelText(which == 1 ? LabelId::lblTotC10 : LabelId::lblTotC20, Decimal(total));
}

// Both metrics' labels, side by side: the current values, the averages, the totals.
inline void ShowMetrics(TestView* view, int32_t current1, int32_t current2, float average1,
                        float average2, int32_t total1, int32_t total2) {
  view->SetLabelText(LabelId::lblCurC10, Decimal(current1));
  view->SetLabelText(LabelId::lblCurC20, Decimal(current2));
  view->SetLabelText(LabelId::lblAvgC10, FormatFixed(average1, 4, 2));
  view->SetLabelText(LabelId::lblAvgC20, FormatFixed(average2, 4, 2));
  view->SetLabelText(LabelId::lblTotC10, Decimal(total1));
  view->SetLabelText(LabelId::lblTotC20, Decimal(total2));
}

// "%lXh" of a 32-bit LBA as the status texts show it.
inline std::string Format(const char* format, int64_t lba) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(static_cast<uint32_t>(lba)));
  return text;
}

// The refresh rule of the stats targets: true on every (interval + 1)-th call, and
// then the counter starts again; force makes this call one that writes.
inline bool RefreshDue(int32_t& count, int32_t interval, bool force) {
  constexpr int32_t kForceRefresh = 999;
  if (force) count = kForceRefresh;
  if (count++ < interval) return false;
  count = 0;
  return true;
}

// A total over a list; 0 for an empty one.
inline float Average(int32_t total, size_t records) {
  return records == 0 ? 0.0f : static_cast<float>(total) / static_cast<float>(records);
}

}  // namespace bler
