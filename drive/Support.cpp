/*
 * Implements the shared text helpers, CD address and BCD arithmetic, random seeding and
 * FormatFixed. FormatFixed turns a double into a Decimal of 15 significant digits with ToDecimal
 * and rounds it with RoundAt. It then writes the value in fixed form, or through FormatExponent
 * when the integer part exceeds the precision before or after rounding.
 */
#include "drive/Support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Random.h"

std::string PadText(const std::string& text, int width, char fill, bool before) {
  if (static_cast<long long>(text.size()) >= width) return text;
  if (width > 256) width = 256;
  // A 270-character text with width 300 passes the first test, but after the clamp to 256 it
  // returns here unchanged.
  if (static_cast<long long>(text.size()) >= width) return text;
  const std::string pad(static_cast<size_t>(width) - text.size(), fill);
  return before ? pad + text : text + pad;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string out;
  size_t pos = 0;
  // The search resumes after each replaced part, so "aaa" with "aa" to "b" gives "ba".
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string ShellWord(const std::string& text) {
  const auto plain = [](unsigned char c) {
    return std::isalnum(c) || std::string_view("/._-+:,=@%").find(static_cast<char>(c)) !=
                                  std::string_view::npos;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return text;
  // Closes the quote, writes an escaped quote and reopens it, so it's becomes 'it'\''s'.
  return "'" + ReplaceAll(text, "'", "'\\''") + "'";
}

// MSF 00:02:00 gives (0*60+2)*75+0-150 = 0.
int MsfToLba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }

int LbaToFrame(int lba) { return (lba + 150) % 75; }

int LbaToSec(int lba) { return ((lba + 150 - LbaToFrame(lba)) / 75) % 60; }

// LBA 4350 gives frame 0, second (4500/75)%60 = 0 and minute 4500/4500 = 1, i.e. 01:00:00.
int LbaToMin(int lba) { return (lba + 150 - LbaToFrame(lba) - LbaToSec(lba) * 75) / 4500; }

// The sign is dropped: ToBcd(-42) and ToBcd(42) both give 0x42.
int ToBcd(int v) {
  const int a = AbsInt(v);
  return (a / 10) * 16 + a % 10;
}

int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

int AbsInt(int v) { return v < 0 ? -v : v; }

void SeedRandomFromTime() {
  platform::SeedRandom(static_cast<uint32_t>(platform::CalendarTimeSeconds()));
}

namespace {

// Decimal digits of a magnitude: value = 0.d0 d1 d2 ... x 10^(point), digits 0-9.
struct Decimal {
  std::vector<int> digits;
  int point = 0;  // how many digits stand before the decimal point
};

// The magnitude with 15 significant digits, the precision a double reliably carries;
// this keeps 2.675 a true half instead of 2.67499999...
Decimal ToDecimal(double magnitude) {
  char buf[64];
  // One leading digit plus 14 decimals makes 15 significant digits: 2.675 prints as
  // 2.67500000000000e+00.
  std::snprintf(buf, sizeof buf, "%.14e", magnitude);
  Decimal d;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p - '0');
  // The leading digit stands before the point, hence the exponent plus one: e+00 gives point 1.
  d.point = std::atoi(p + 1) + 1;
  return d;
}

// Keeps the digits above the given power of ten (a digit at index i stands for
// 10^(point-1-i)), rounding half away from zero. A carry may add a leading digit.
void RoundAt(Decimal& d, int lowestPower) {
  // E.g. digits 2675 with point 1, rounded at power -2, keep 3 digits; the dropped 5 rounds up to
  // 268, i.e. 2.68.
  const int keep = d.point - lowestPower;  // number of digits to keep
  if (keep < 0) {
    d.digits.assign(1, 0);
    d.point = 1;
    return;
  }
  if (keep >= static_cast<int>(d.digits.size())) return;
  const bool up = d.digits[keep] >= 5;
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    // Nines carry to zeros; if all were nines, 999 becomes 1000 and point grows by one.
    for (; i >= 0 && d.digits[i] == 9; --i) d.digits[i] = 0;
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), 1);
      ++d.point;
    }
  }
}

int DigitAt(const Decimal& d, int index) {
  return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : 0;
}

std::string FormatExponent(const Decimal& source, int precision, bool negative) {
  Decimal d = source;
  RoundAt(d, d.point - precision);
  std::string out = negative ? "-" : "";
  out += static_cast<char>('0' + DigitAt(d, 0));
  if (precision > 1) {
    out += '.';
    for (int i = 1; i < precision; ++i) out += static_cast<char>('0' + DigitAt(d, i));
  }
  const int exponent = d.point - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + buf;
}

}  // namespace

std::string FormatFixed(double value, int precision, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;

  const bool negative = value < 0;
  Decimal d;
  if (value == 0) {
    d.digits.assign(1, 0);
    d.point = 1;
  } else {
    d = ToDecimal(std::fabs(value));
  }
  if (d.point > precision) return FormatExponent(d, precision, negative);

  // Round at the coarser of the two limits: precision significant digits or `digits` decimals.
  const int significantLimit = d.point - precision;
  // E.g. 2.675 with precision 3 and 2 digits: both limits are -2, so the value rounds to 2.68.
  RoundAt(d, significantLimit > -digits ? significantLimit : -digits);
  // Rounding can carry into a new integer digit: 999.9 with precision 3 and 1 digit becomes 1000
  // and is written 1.00E+03.
  if (d.point > precision) return FormatExponent(d, precision, negative);

  std::string out;
  for (int i = 0; i < d.point; ++i) out += static_cast<char>('0' + DigitAt(d, i));
  if (out.empty()) out.push_back('0');
  if (digits > 0) {
    out += '.';
    for (int i = 0; i < digits; ++i) out += static_cast<char>('0' + DigitAt(d, d.point + i));
  }
  // Prevents "-0.00": -0.001 with 2 digits rounds every digit away and is written 0.00.
  bool allZero = true;
  for (int digit : d.digits) allZero = allZero && digit == 0;
  return (negative && !allZero) ? "-" + out : out;
}
