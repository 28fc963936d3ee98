// Text helpers and conversions shared by the drive object and the windows.
#pragma once

#include <cstdint>
#include <string>

// Pads text with fill up to width characters, behind it or (before) in front of it.
// Text at least width long comes back unchanged; the pad never exceeds 256 characters in all.
std::string PadText(const std::string& text, int width, char fill, bool before);

// Every occurrence of from replaced by to, left to right; replaced parts are not searched again.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// The text as one word for a POSIX shell, for a command the user is told to type: as it
// stands when it holds only letters, digits and "/._-+:,=@%", else in single quotes (a
// quote inside written '\''); an empty text is ''.
std::string ShellWord(const std::string& text);

// CD addresses: 75 frames a second, LBA 0 = MSF 00:02:00.
int MsfToLba(int m, int s, int f);
int LbaToMin(int lba);
int LbaToSec(int lba);
int LbaToFrame(int lba);

// The BCD byte of |v| (0 to 99), and the value of a BCD byte.
int ToBcd(int v);
int FromBcd(uint8_t b);
int AbsInt(int v);

// Seeds the process-wide pseudo-random generator with the calendar time in seconds.
void SeedRandomFromTime();

// The program's fixed number format for figures: value rounded half away from zero to
// `precision` significant digits or to `digits` decimals, whichever keeps fewer digits,
// written with exactly `digits` decimals. A value with more than `precision` integer
// digits is written in exponent form, e.g. FormatFixed(123456.0, 4, 2) = "1.235E+05".
std::string FormatFixed(double value, int precision, int digits);
