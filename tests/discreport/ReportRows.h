// What the tests of the report dialogs share: a report grid's rows as "label|value"
// lines, the value of a row by its label, and the clipboard text that Copy makes of such
// lines.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "ui/Dialogs.h"

namespace report_rows {

// The rows the grid's query added, as "label|value" lines.
inline QStringList Rows(const ui::ReportGrid& grid) {
  QStringList rows;
  for (int r = 0; r < grid.RowCounter(); ++r)
    rows << grid.CellText(r, 0) + QLatin1Char('|') + grid.CellText(r, 1);
  return rows;
}

// The value of the row with this label; nullopt when there is no such row.
inline std::optional<QString> Value(const QStringList& rows, const QString& label) {
  for (const QString& row : rows)
    if (row.section(QLatin1Char('|'), 0, 0) == label) return row.section(QLatin1Char('|'), 1);
  return std::nullopt;
}

// The clipboard text of "label|value" lines: label blank-padded to 36, TAB, value, CR LF.
inline QString ClipboardTextOf(const QStringList& rows) {
  QString text;
  for (const QString& row : rows) {
    QString label = row.section(QLatin1Char('|'), 0, 0);
    while (label.size() < 36) label += QLatin1Char(' ');
    text += label + QLatin1Char('\t') + row.section(QLatin1Char('|'), 1) + QStringLiteral("\r\n");
  }
  return text;
}

}  // namespace report_rows
