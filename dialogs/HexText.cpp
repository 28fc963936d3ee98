/*
 * Converts bytes and typed texts into the hexadecimal and locale-bound number forms that the
 * dialogs show and read, and keeps edit fields in upper case.
 */
#include "dialogs/HexText.h"

#include <QLineEdit>

namespace hextext {

QString HexByte(uint8_t value) {
  return QStringLiteral("%1").arg(static_cast<uint>(value), 2, 16, QLatin1Char('0')).toUpper();
}

std::optional<uint32_t> HexValue(const QString& text) {
  const QString digits = text.trimmed();
  if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const QChar c : digits) {
    // The digit is upper-cased first, so "a" and "A" both give ten; a blank inside the text, a
    // sign or a prefix finds no index, and the whole text is rejected.
    const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
    if (digit < 0) return std::nullopt;
    // At most 8 digits means no digit is shifted out: "FFFFFFFF" fills all 32 bits exactly.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

QString NotHexMessage(const QString& text) {
  return QStringLiteral("'%1' is not a valid hexadecimal value").arg(text);
}

QLocale UserNumbers() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

void ForceUpperCase(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    // The cursor is read before setText, which moves it to the end of the text.
    const int cursor = edit->cursorPosition();
    edit->setText(upper);
    edit->setCursorPosition(cursor);
  });
}

}  // namespace hextext
