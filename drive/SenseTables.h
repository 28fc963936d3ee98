// Sense codes as text: the six-digit code of a sense key/ASC/ASCQ and the standard
// description of that condition, from a built-in table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One row of the sense table: the code as six upper-case hexadecimal digits (sense key,
// ASC, ASCQ) and its description, at most 70 characters. A few keys carry the letters
// "NN" in place of a qualifier; such a key stands for a family of codes and never matches.
struct SenseRow {
  std::string_view key;
  std::string_view message;
};

// The 333 rows in the table's own order (see SenseTables.cpp for the source list).
std::span<const SenseRow> SenseTable();

// The code "%.2X%.2X%.2X" of sense key, ASC and ASCQ, e.g. "062800".
std::string SenseCodeOf(uint8_t senseKey, uint8_t asc, uint8_t ascq);

// The description of the row whose key is the code of senseKey/ASC/ASCQ. The sense key is
// part of the match: the same ASC/ASCQ under another sense key finds nothing.
// Returns the empty text when no row matches.
std::string_view SenseMessageOf(uint8_t senseKey, uint8_t asc, uint8_t ascq);

// The code, one blank and the description: "062800 NOT READY TO READY CHANGE, ...".
// When no row matches, the code and the trailing blank alone ("022800 ").
std::string SenseCodeAndMessageOf(uint8_t senseKey, uint8_t asc, uint8_t ascq);
