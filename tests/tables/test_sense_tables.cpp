// The sense table: codes, lookups by code and the rows' order and wording.
#include "drive/SenseTables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SenseCase {
  // Label shown by SCOPED_TRACE for a failing case.
  const char* name;
  // Sense key, additional sense code and qualifier; the three together select a row.
  uint8_t key, asc, ascq;
  // Expected six-digit code, a space, then the message. With no row the message is empty, which
  // leaves text such as "022800 " with its trailing space.
  const char* codeAndMessage;
};

TEST(SenseLookup, FindsRowsByTheWholeCodeIncludingTheSenseKey) {
  // Several cases share ASC/ASCQ under different sense keys, so the key is part of the match. For
  // example 30h/02h has rows under keys 2 and 5 but not 3. NN rows have the letters NN in their
  // key text, so no real six-digit code equals them.
  const SenseCase cases[] = {
      {"unit attention: medium changed", 0x06, 0x28, 0x00,
       "062800 NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED"},
      {"same ASC/ASCQ under key 2 is no row", 0x02, 0x28, 0x00, "022800 "},
      {"medium not present", 0x02, 0x3A, 0x00, "023A00 MEDIUM NOT PRESENT"},
      {"key 3 with 3Ah is no row", 0x03, 0x3A, 0x00, "033A00 "},
      {"first row", 0x00, 0x00, 0x00, "000000 NO ADDITIONAL SENSE INFORMATION"},
      {"last row", 0x01, 0x73, 0x06, "017306 PROGRAM MEMORY AREA/RMA IS (almost) FULL"},
      {"pair under key 2", 0x02, 0x30, 0x02, "023002 CANNOT READ MEDIUM - INCOMPATIBLE FORMAT"},
      {"pair under key 5", 0x05, 0x30, 0x02, "053002 CANNOT READ MEDIUM - INCOMPATIBLE FORMAT"},
      {"pair member under a third key", 0x03, 0x30, 0x02, "033002 "},
      {"removal prevented, key 2", 0x02, 0x53, 0x02, "025302 MEDIUM REMOVAL PREVENTED"},
      {"removal prevented, key 5", 0x05, 0x53, 0x02, "055302 MEDIUM REMOVAL PREVENTED"},
      {"hex letters in every place", 0x0B, 0x4F, 0x00, "0B4F00 Reserved"},
      {"qualifier FF", 0x01, 0x5D, 0xFF, "015DFF FAILURE PREDICTION THRESHOLD EXCEEDED (FALSE)"},
      {"NN family row never matches a real qualifier", 0x04, 0x40, 0x80, "044080 "},
      {"NN family row, tag 00", 0x0B, 0x4D, 0x00, "0B4D00 "},
      {"all bits set", 0xFF, 0xFF, 0xFF, "FFFFFF "},
  };
  for (const SenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The combined string is compared, so both the code formatting and the message must agree.
    EXPECT_EQ(SenseCodeAndMessageOf(c.key, c.asc, c.ascq), c.codeAndMessage);
  }
}

TEST(SenseLookup, NoRowGivesAnEmptyMessage) {
  // Key 2 with 28h/00h has no row and gives the empty string, while the key 6 row with the same
  // ASC/ASCQ has text.
  EXPECT_EQ(SenseMessageOf(0x02, 0x28, 0x00), "");
  EXPECT_EQ(SenseMessageOf(0x06, 0x28, 0x00), "NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED");
}

TEST(SenseLookup, CodeIsSixUpperCaseDigitsWithLeadingZeros) {
  // Each byte becomes two upper-case hex digits, key first: key 0x05, ASC 0x24 and ASCQ 0x00 give
  // "052400".
  EXPECT_EQ(SenseCodeOf(0x00, 0x00, 0x00), "000000");
  // The lower-case digits in the literals do not matter, since the bytes print as 0B0A0F.
  EXPECT_EQ(SenseCodeOf(0x0B, 0x0a, 0x0f), "0B0A0F");
  EXPECT_EQ(SenseCodeOf(0x05, 0x24, 0x00), "052400");
  EXPECT_EQ(SenseCodeOf(0xFF, 0xFF, 0xFF), "FFFFFF");
}

// Every row that a drive can report is found again from its own three bytes.
TEST(SenseLookup, EveryReportableRowIsFoundFromItsCode) {
  int reportable = 0;
  for (const SenseRow& row : SenseTable()) {
    // Keys holding NN are skipped. std::stoul would stop at the first N and read a shorter number,
    // giving the wrong bytes.
    if (row.key.find('N') != std::string_view::npos) continue;
    // The whole key is read as one hex number, so "0B4F00" becomes 0x0B4F00.
    const unsigned long v = std::stoul(std::string(row.key), nullptr, 16);
    const auto key = static_cast<uint8_t>(v >> 16);
    // The cast keeps only the low byte: 0x0B4F00 >> 8 is 0x0B4F, which becomes 0x4F. The shift by
    // 16 above gives the key 0x0B.
    const auto asc = static_cast<uint8_t>(v >> 8);
    const auto ascq = static_cast<uint8_t>(v);
    // If two reportable rows shared a code but had different messages, one of them would not be
    // found here.
    EXPECT_EQ(SenseMessageOf(key, asc, ascq), row.message) << row.key;
    ++reportable;
  }
  // 330 is the 333 rows less the three NN rows 0440NN, 0B4DNN and 0370NN.
  EXPECT_EQ(reportable, 330);
}

// The keys in the order of the MMC-based list the table follows.
constexpr const char* kListedKeys =
    "000000 000001 000002 000003 000004 000005 0B0006 000011 000012 000013 000014 000015 "
    "000016 040017 000100 030200 030300 030301 030302 020400 020401 020402 020403 020404 "
    "020405 020406 020407 020408 040500 020600 050700 040800 040801 040802 040803 040900 "
    "040901 040902 040903 040904 060A00 010B00 010B01 010B02 030900 030C00 030C01 030C02 "
    "030C03 030C04 030C05 030C06 030C07 030C08 030C09 010C0A 031000 031100 031101 031102 "
    "031103 031104 031105 031106 031107 031108 031109 03110A 03110B 03110C 03110D 03110E "
    "03110F 031110 0B1111 031200 031300 031400 031401 031402 031403 031404 031405 031406 "
    "031500 031501 031502 031600 031601 031602 031603 031604 011700 011701 011702 011703 "
    "011704 011705 011706 011707 011708 011709 011800 011801 011802 011803 011804 011805 "
    "011806 011807 011808 031900 031901 031902 031903 051A00 041B00 041C00 041C01 041C02 "
    "0E1D00 011E00 031F00 052000 052100 052101 052102 052200 052400 052500 052600 052601 "
    "052602 052603 052604 072700 072701 072702 072703 072704 072705 072706 062800 062801 "
    "062900 062901 062902 062903 062904 062A00 062A01 062A02 062A03 052B00 052C00 052C01 "
    "052C02 052C03 052C04 052C05 032D00 062E00 062F00 023000 023001 023002 053002 023003 "
    "053004 053005 053006 023007 053008 053009 053010 033100 033101 033102 033200 033201 "
    "033300 043400 043500 053501 023502 043503 053504 033600 013700 053800 053900 023A00 "
    "023A01 023A02 033B00 033B01 033B02 033B03 043B04 043B05 033B06 033B07 033B08 033B09 "
    "033B0A 033B0B 033B0C 053B0D 053B0E 063B0F 023B11 063B12 063B13 063B14 063B15 043B16 "
    "043C00 053D00 023E00 043E01 043E02 063F00 063F01 063F02 063F03 044000 0440NN 044100 "
    "044200 054300 044400 0B4500 044600 044700 0B4800 0B4900 044A00 044B00 044C00 0B4DNN "
    "0B4E00 0B4F00 0B5000 0B5001 0B5002 035100 035101 035200 045300 045301 025302 055302 "
    "055400 055500 055501 055600 035700 035800 035900 065A00 065A01 065A02 065A03 065B00 "
    "065B01 065B02 065B03 065C00 065C01 035C02 015D00 015D01 015D03 015DFF 065E00 065E01 "
    "065E02 065E03 065E04 046000 036100 036101 036102 046200 056300 056301 056400 056401 "
    "046500 046600 046601 046602 046603 046700 046701 046702 046703 046704 046705 046706 "
    "046707 026800 046900 046901 046902 016A00 066B00 066B01 066B02 036C00 036D00 046E00 "
    "056F00 056F01 056F02 056F03 056F04 056F05 0370NN 037100 037200 037201 037202 057203 "
    "057204 057205 037300 017301 037302 037303 037304 037305 017306";

TEST(SenseTable, KeysStandInTheListedOrder) {
  std::istringstream in(kListedKeys);
  std::vector<std::string> listed;
  for (std::string key; in >> key;) listed.push_back(key);
  // Checks the list itself, since a lost or doubled token would shift every later comparison.
  ASSERT_EQ(listed.size(), 333u);

  const auto table = SenseTable();
  // Equal lengths are required first, so table[i] stays in range in the loop.
  ASSERT_EQ(table.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    // The comparison goes position by position, so any reordering, insertion or removal fails from
    // that row on.
    EXPECT_EQ(table[i].key, listed[i]) << "row " << i;
  }
}

struct Wording {
  // The six-character key as stored in the table, NN forms included.
  const char* key;
  // Exact message text, spacing included, such as the double space in the 065E04 row.
  const char* message;
};

// Rows whose text is not the plain standard description, letter for letter.
constexpr Wording kKeptWording[] = {
    {"0B0006", "I/O PROCESS TERMINATED, PLAY OPERATION ABORTED"},
    {"020402", "LOGICAL UNIT NOT READY, INITIALIZING CMD. REQUIRED"},
    {"020600", "NO REFERENCE POSITION FOUND (medium may be upside down)"},
    {"040803", "LOGICAL UNIT COMMUNICATION CRC ERROR (ULTRA-DMA/32)"},
    {"030900", "MEDIUM ERROR - TRACK FOLLOWING ERROR"},
    {"031106", "CIRC UNRECOVERED ERROR CD"},
    {"03110F", "ERROR READING UPC/EAN NUMBER CD"},
    {"031110", "ERROR READING ISRC NUMBER CD"},
    {"011801", "RECOVERED DATA WITH ERROR CORR. & RETRIES APPLIED"},
    {"011803", "RECOVERED DATA WITH CIRC CD"},
    {"052200", "ILLEGAL FUNCTION (USE 20 00, 24 00, OR 26 00)"},
    {"053800", "Reserved"},
    {"043C00", "Reserved"},
    {"0B4F00", "Reserved"},
    {"055600", "Reserved"},
    {"044000", "RAM FAILURE (SHOULD USE 40 NN)"},
    {"0440NN", "DIAGNOSTIC FAILURE ON COMPONENT NN (80H-FFH)"},
    {"044100", "DATA PATH FAILURE (SHOULD USE 40 NN)"},
    {"044200", "POWER-ON OR SELF-TEST FAILURE (SHOULD USE 40 NN)"},
    {"0B4DNN", "TAGGED OVERLAPPED COMMANDS (NN = QUEUE TAG)"},
    {"035101", "ERASE FAILURE - Incomplete erase operation detected"},
    {"015D00", "FAILURE PREDICTION THRESHOLD EXCEEDED -Predicted Logical Unit Failure"},
    {"015D01", "FAILURE PREDICTION THRESHOLD EXCEEDED -Predicted Media Failure"},
    {"015D03", "FAILURE PREDICTION THRESHOLD EXCEEDED -Predicted Spare Area Exhaustion"},
    {"015DFF", "FAILURE PREDICTION THRESHOLD EXCEEDED (FALSE)"},
    {"065E04", "STANDBY CONDITION ACTIVATED BY COMMAND  5F 00 Reserved"},
    {"0370NN", "DECOMPRESSION EXCEPTION SHORT ALGORITHM ID OF NN"},
    {"017306", "PROGRAM MEMORY AREA/RMA IS (almost) FULL"},
};

// Returns the first row with this key. A missing key returns a text that no expected wording
// equals, so the check fails rather than matching an empty view.
std::string_view MessageOfKey(std::string_view key) {
  for (const SenseRow& row : SenseTable()) {
    if (row.key == key) return row.message;
  }
  return "<no such key>";
}

TEST(SenseTable, KeptWordingStandsLetterForLetter) {
  for (const Wording& w : kKeptWording) {
    // Letter-for-letter equality, so case, punctuation and spacing all count.
    EXPECT_EQ(MessageOfKey(w.key), w.message) << w.key;
  }
}

// All other rows are the standard descriptions: upper case and at most 70 characters.
TEST(SenseTable, OtherMessagesAreUpperCaseAndFitTheRow) {
  // Keys of the kept rows, which are exempt from the upper-case rule below.
  std::set<std::string_view> kept;
  for (const Wording& w : kKeptWording) kept.insert(w.key);
  for (const SenseRow& row : SenseTable()) {
    // The empty check and the 70-character limit apply to every row, kept wording included; only
    // the case check is skipped for kept rows.
    EXPECT_FALSE(row.message.empty()) << row.key;
    EXPECT_LE(row.message.size(), 70u) << row.key;
    if (kept.count(row.key)) continue;
    for (char c : row.message) {
      // The cast to unsigned char keeps std::islower defined for bytes above 127, which may be
      // negative as plain char.
      EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << row.key << ": " << row.message;
    }
  }
}

}  // namespace
