// Number texts of the raw command console, the buffer editor and the information dialogs.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

class QLineEdit;

namespace hextext {

// A byte as two upper-case hexadecimal digits ("0A", "FF").
QString HexByte(uint8_t value);

// The value of a hexadecimal text of 1 to 8 digits, blanks around it allowed, without a
// prefix or sign; nullopt for an empty text or any other character.
std::optional<uint32_t> HexValue(const QString& text);

// The conversion error shown for a text that is not hexadecimal.
QString NotHexMessage(const QString& text);

// The user's number format, without thousands separators: they are neither written nor
// taken ("2,5" is not 25 where the point is the decimal separator).
QLocale UserNumbers();

// Makes an edit turn what the user types into upper case, keeping the cursor in place.
void ForceUpperCase(QLineEdit* edit);

}  // namespace hextext
