// Sessions, tracks, capacities, layers and ATIP times of each shipped disc profile, as the
// drive object's queries read them from the simulated drive's replies.
#include <gtest/gtest.h>

#include "QueryWorld.h"
#include "drive/MakerTables.h"

namespace {

using DiscLayout = QueryWorld;

// The drive each disc is read in.
const char* DriveFor(const std::string& disc) {
  // rfind with position 0 matches only at the start of the name, so "bdre-disc" goes to the BD
  // writer, and any name starting with neither prefix, the pressed CD included, goes to the CD-RW
  // drive.
  if (disc.rfind("bd", 0) == 0) return "bd-writer";
  if (disc.rfind("dvd", 0) == 0) return "dvd-writer";
  return "cdrw-drive";
}

// Each row is read in the drive that DriveFor picks; LastTrackNumber is checked against the same
// column as the last track of the last session, since the two agree on every row.
TEST_F(DiscLayout, DiscInformationOfEachProfile) {
  const struct {
    const char* disc;
    int sessions, firstTrackLast, lastTrackLast;
    // The three disc-status answers: an appendable disc such as cdrw-disc or bdr-disc is neither
    // blank nor complete.
    bool blank, complete, lastSessionComplete;
  } cases[] = {
      {"cdrom-disc", 1, 1, 1, false, true, true},
      {"cdr-blank", 1, 1, 1, true, false, false},
      {"cdr-disc", 1, 1, 1, false, true, true},
      {"cdr-2sessions", 2, 2, 2, false, true, true},
      {"cdrw-disc", 2, 2, 2, false, false, false},  // the empty second session counts
      {"dvdrom-disc", 1, 1, 1, false, true, true},
      {"dvdr-disc", 1, 1, 1, false, true, true},
      {"dvdplusr-blank", 1, 1, 1, true, false, false},
      {"dvdplusr-disc", 1, 1, 1, false, true, true},
      {"dvdplusr-dl", 2, 2, 2, false, false, false},
      {"dvdrw-formatted", 1, 1, 1, false, true, true},
      {"dvdrw-unformatted", 1, 1, 1, true, false, false},
      {"dvdplusrw-formatted", 1, 1, 1, false, true, true},
      {"dvdplusrw-unformatted", 1, 1, 1, true, false, false},
      {"bdr-disc", 2, 2, 2, false, false, false},
      {"bdre-disc", 1, 1, 1, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    // Use replaces the drive for each row and clears its command log, so no row sees state left by
    // the one before.
    ASSERT_TRUE(Use(DriveFor(c.disc), c.disc));
    EXPECT_EQ(device->SessionCount(), c.sessions);
    EXPECT_EQ(device->FirstTrackInLastSession(), c.firstTrackLast);
    EXPECT_EQ(device->LastTrackInLastSession(), c.lastTrackLast);
    EXPECT_EQ(device->LastTrackNumber(), c.lastTrackLast);
    EXPECT_EQ(device->DiscIsBlank(), c.blank);
    EXPECT_EQ(device->DiscIsComplete(), c.complete);
    EXPECT_EQ(device->LastSessionComplete(), c.lastSessionComplete);
  }
}

// TrackStart and TrackSize take a track number; the remaining columns concern only the last track
// of the last session.
TEST_F(DiscLayout, TracksOfEachProfile) {
  const struct {
    const char* disc;
    int track;
    uint32_t start, size;
    uint32_t lastTrackSize;
    // -1 stands for no writable address, as on the finalised rows; on bdr-disc it is 4000000,
    // right behind the 4000000 blocks of track 1.
    int64_t nextWritable;  // of the last track in the last session
    // Holds the last track's number when that track is blank and appendable, and 0 otherwise: 1 on
    // the blank discs, 2 where a written first track comes before it.
    int blankAppendable;
    // A blank disc lists no track in its TOC, hence 0 for cdr-blank and dvdplusr-blank.
    int tocTracks;
  } cases[] = {
      {"cdr-blank", 1, 0, 359849, 359849, 0, 1, 0},
      {"cdr-disc", 1, 0, 359849, 359849, -1, 0, 1},
      {"cdr-2sessions", 2, 211400, 100000, 100000, -1, 0, 2},
      // Behind a closed first session: 6750 lead-out, 4500 lead-in and 150 pre-gap blocks.
      {"cdrw-disc", 2, 61400, 298449, 298449, 61400, 2, 1},
      {"dvdplusr-blank", 1, 0, 2295104, 2295104, 0, 1, 0},
      {"dvdplusr-dl", 2, 3000000, 1173824, 1173824, 3000000, 2, 1},
      {"dvdrw-formatted", 1, 0, 2297888, 2297888, -1, 0, 1},
      {"bdr-disc", 1, 0, 4000000, 8219392, 4000000, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    ASSERT_TRUE(Use(DriveFor(c.disc), c.disc));
    // For cdrw-disc the start is the first session's 50000 blocks plus 6750 + 4500 + 150 = 11400,
    // giving 61400; cdr-2sessions goes the same way from 200000 to 211400.
    EXPECT_EQ(device->TrackStart(c.track), c.start);
    EXPECT_EQ(device->TrackSize(c.track), c.size);
    EXPECT_EQ(device->LastTrackSize(), c.lastTrackSize);
    EXPECT_EQ(device->NextWritableAddressLast(), c.nextWritable);
    EXPECT_EQ(device->LastTrackIfBlankAppendable(), c.blankAppendable);
    EXPECT_EQ(device->TocEntryCount(), c.tocTracks);
  }
  // A finalised single-track CD checks the edge cases: an out-of-range track starts at 0, and
  // NextWritableAddress answers -1 for its only track.
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc"));
  EXPECT_EQ(device->TrackStart(5), 0u) << "no such track";
  EXPECT_EQ(device->NextWritableAddress(1), -1);
  // Use cleared the log, so its last entry is the last command the final query sent.
  const auto ops = Opcodes();
  EXPECT_EQ(ops.back(), 0x51) << "a complete disc answers -1 without asking the track";
}

// disc_ is 0 where no disc capacity can be told, as on the pressed CD; the other four columns
// always come from the shown replies.
TEST_F(DiscLayout, CapacitiesOfEachProfile) {
  const struct {
    const char* disc;
    uint32_t recorded, disc_, free, formattable, formatted;
    bool rewritableFormatted;
  } cases[] = {
      {"cdrom-disc", 332999, 0, 0, 333000, 333000, false},  // no ATIP: no capacity to tell
      {"cdr-blank", 0, 359849, 359849, 359849, 359849, false},
      {"cdr-disc", 359848, 359849, 0, 359849, 359849, false},
      {"cdr-2sessions", 311399, 359849, 0, 359849, 359849, false},
      {"cdrw-disc", 49999, 359849, 298449, 359849, 359849, false},
      // Formatted for packet writing: free is the formatted area (READ CAPACITY), not a
      // blank track's.
      {"cdrw-formatted", 295263, 359849, 295263, 295264, 295264, true},
      {"dvdrom-disc", 2298495, 2298496, 0, 2298496, 2298496, false},
      {"dvdr-disc", 1499999, 2298496, 0, 2298496, 2298496, false},
      {"dvdplusr-blank", 0, 2295104, 2295104, 2295104, 2295104, false},
      {"dvdplusr-disc", 2295103, 2295104, 0, 2295104, 2295104, false},
      {"dvdplusr-dl", 2999999, 4173824, 1173824, 4173824, 4173824, false},
      {"dvdrw-formatted", 2297887, 2297888, 2297888, 2297888, 2297888, true},
      {"dvdrw-unformatted", 0, 2297888, 2297888, 2297888, 2297888, false},
      {"dvdplusrw-formatted", 2295104, 2295104, 2295104, 2295104, 2295104, true},
      // An unformatted DVD+RW reads its physical format too (from the ADIP), but the
      // drive's format capacities call it unformatted.
      {"dvdplusrw-unformatted", 2295104, 2295104, 2295104, 2295104, 2295104, false},
      {"bdr-disc", 3999999, 12219392, 0, 12219392, 12219392, false},
      {"bdre-disc", 11826175, 11826176, 0, 11826176, 11826176, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    ASSERT_TRUE(Use(DriveFor(c.disc), c.disc));
    // In most of these rows recorded is one below a block count, e.g. cdr-disc's 359848 against
    // its 359849 blocks; the DVD+RW rows give the full 2295104.
    EXPECT_EQ(device->RecordedCapacity(), c.recorded);
    // For dvdplusr-dl the disc capacity 4173824 is track 1's 3000000 blocks plus the open track's
    // 1173824, which is also its free capacity; bdr-disc adds up the same way, 4000000 + 8219392 =
    // 12219392.
    EXPECT_EQ(device->DiscCapacity(), c.disc_);
    EXPECT_EQ(device->FreeCapacity(), c.free);
    EXPECT_EQ(device->FormattableCapacity(), c.formattable);
    EXPECT_EQ(device->FormattedCapacity(), c.formatted);
    EXPECT_EQ(device->IsRewritableFormatted(), c.rewritableFormatted);
  }
}

// Both readers get the written CD that a writer sizes at 359849 blocks, and both must answer 0.
TEST_F(DiscLayout, ReadOnlyDrivesTellNoDiscCapacity) {
  for (const char* drive : {"cdrom-drive", "dvdrom-drive"}) {
    SCOPED_TRACE(drive);
    ASSERT_TRUE(Use(drive, "cdr-disc"));
    EXPECT_EQ(device->DiscCapacity(), 0u);
  }
}

// Each formats entry pairs a type with its blocks. The rows show a preference that ignores list
// order: 10h, then 15h, then 26h, then 00h. With none of these, the answer is the disc's current
// capacity, 2297888.
TEST_F(DiscLayout, FormatCapacitiesChooseTheFormatType) {
  const struct {
    const char* name;
    const char* formats;
    uint32_t expected;
  } cases[] = {
      {"full format first", "0x00:100, 0x15:200, 0x10:300", 300},
      {"then quick", "0x00:100, 0x15:200", 200},
      {"then DVD+RW basic", "0x00:100, 0x26:400", 400},
      {"then full format type 0", "0x31:500, 0x00:100", 100},
      {"none of them: the current capacity", "0x31:500", 2297888},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Use("dvd-writer", "dvdrw-formatted", {}, {{"formats", c.formats}}));
    EXPECT_EQ(device->FormattableCapacity(), c.expected);
  }
  ASSERT_TRUE(Use("dvd-writer", "dvdrw-unformatted", {}, {{"formats", "0x10:300"}}));
  EXPECT_EQ(device->FormattableCapacity(), 2297888u) << "unformatted: the current/maximum blocks";
}

TEST_F(DiscLayout, FormattedIsTheDescriptorTypeOfARewritableDisc) {
  // The current/maximum capacity descriptor's type 2 (formatted media); its bits 7-2 are
  // reserved and conforming drives send them as 0.
  const struct {
    const char* drive;
    const char* disc;
    Keys keys;
    bool formatted;
  } cases[] = {
      {"cdrw-drive", "cdrw-formatted", {}, true},
      {"cdrw-drive", "cdrw-disc", {}, false},  // unformatted
      {"cdrw-drive", "cdrw-formatted", {{"format_status", "unknown"}}, false},
      {"bd-writer", "bdre-disc", {}, true},
      {"bd-writer", "bdre-disc", {{"format_status", "unformatted"}}, false},
      {"dvd-writer", "dvdplusrw-formatted", {}, true},
      // Write-once and pressed discs report their capacity as formatted media too.
      {"bd-writer", "bdr-disc", {}, false},
      {"dvd-writer", "dvdplusr-disc", {}, false},
      {"dvd-writer", "dvdrom-disc", {}, false},
      // A DVD-RW is formatted in restricted overwrite, which its track tells, not the
      // descriptor type a sequential one reports as well.
      {"dvd-writer", "dvdrw-formatted", {}, true},
      {"dvd-writer", "dvdrw-unformatted", {{"format_status", "formatted"}}, false},
  };
  for (const auto& c : cases) {
    // The trace adds the first override's value, so rows with the same disc but different
    // format_status can be told apart.
    SCOPED_TRACE(std::string(c.disc) + (c.keys.empty() ? "" : " " + c.keys.front().second));
    ASSERT_TRUE(Use(c.drive, c.disc, {}, c.keys));
    EXPECT_EQ(device->IsRewritableFormatted(), c.formatted);
  }
}

// The rows show that listing feature 0028h or offering type 24h never makes IsFormatType24h true,
// while an MRW disc answers true even with its formatting unfinished; a background format status
// of 0 makes it false.
TEST_F(DiscLayout, MrwIsWhatTheDiscInformationSays) {
  // Drives that write MRW: they list feature 0028h, and offer the MRW format type (24h)
  // for any disc they could format so.
  const Keys mrwCdDrive = {{"features", "0x001D, 0x001E, 0x0021, 0x0023, 0x0026, 0x0028, 0x002D, 0x002E, 0x0037"}};
  const Keys mrwDvdDrive = {{"features",
                             "0x001D, 0x001E, 0x001F, 0x0021, 0x0023, 0x0026, 0x0028, 0x002A, 0x002B, 0x002C, "
                             "0x002D, 0x002E, 0x002F, 0x0037, 0x003B, 0x0108"}};
  // Offers the full-format type 10h next to the MRW type 24h, so an answer led by the offered
  // formats would turn true on the rows that use it.
  const char* const mrwOffered = "0x10:295264:32, 0x24:290000:0";
  const struct {
    const char* name;
    const char* drive;
    Keys driveKeys;
    const char* disc;
    Keys discKeys;
    bool mrw;
  } cases[] = {
      {"packet written", "cdrw-drive", {}, "cdrw-formatted", {}, false},
      {"packet written, MRW offered and listed", "cdrw-drive", mrwCdDrive, "cdrw-formatted",
       {{"formats", mrwOffered}}, false},
      {"not formatted, MRW offered", "cdrw-drive", mrwCdDrive, "cdrw-disc", {{"formats", mrwOffered}}, false},
      {"MRW formatted", "cdrw-drive", {}, "cdrw-formatted", {{"mrw", "1"}}, true},
      {"MRW formatted, in a drive listing MRW", "cdrw-drive", mrwCdDrive, "cdrw-formatted", {{"mrw", "1"}}, true},
      {"MRW formatting started, not complete", "cdrw-drive", {}, "cdrw-formatted", {{"mrw", "1"}, {"bg_format", "1"}},
       true},
      // The MRW feature current, and a background format status of 0.
      {"no format status, MRW feature current", "cdrw-drive", mrwCdDrive, "cdrw-formatted",
       {{"mrw", "1"}, {"bg_format", "0"}, {"formats", mrwOffered}}, false},
      {"a format status on a disc not erasable", "cdrw-drive", {}, "cdrw-formatted", {{"mrw", "1"}, {"erasable", "0"}},
       false},
      // The same bits are a DVD+RW's own background format status: 3 on this disc.
      {"formatted DVD+RW, MRW offered and listed", "dvd-writer", mrwDvdDrive, "dvdplusrw-formatted",
       {{"formats", "0x26:2295104:0, 0x24:2200000:0"}}, false},
      {"formatted DVD-RW saying MRW", "dvd-writer", mrwDvdDrive, "dvdrw-formatted", {{"mrw", "1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Use(c.drive, c.disc, c.driveKeys, c.discKeys));
    EXPECT_EQ(device->IsFormatType24h(), c.mrw);
  }
}

// Every disc here is read in the BD writer, the CD included, which reports 0 layers.
TEST_F(DiscLayout, LayersOfEachProfile) {
  const struct {
    const char* disc;
    int layers;
    uint32_t layerZero;
    Keys keys = {};
  } cases[] = {
      {"dvdrom-disc", 1, 0},  // single layer: no layer-0 end sector
      {"dvdplusr-dl", 2, 2086912},
      {"dvdplusr-blank", 1, 0},
      {"bdr-disc", 1, 0},
      {"cdr-disc", 0, 0},
      // A BD-50 without spare areas: its two alike layers share the capacity.
      {"bdr-dl-errors-disc", 2, 12219392},
      // Spare areas, on a layer nothing tells: layer 0 unknown.
      {"bdr-dl-errors-disc", 2, 0, {{"spare_blocks", "8192"}}},
      {"bdre-disc", 2, 0, {{"layers", "2"}, {"capacity", "23652352"}, {"format_blocks", "23652352"}}},
      // A pressed BD has no spare area information.
      {"bdr-dl-errors-disc", 2, 0, {{"profile", "0x0040"}}},
      // Blocks that are no whole clusters on each layer are not the layers' own.
      {"bdr-dl-errors-disc", 2, 0, {{"format_blocks", "24438752"}}},
      {"bdr-dl-errors-disc", 2, 0, {{"format_status", "unknown"}}},
  };
  for (const auto& c : cases) {
    // Only the first override's key is added to the trace, which is enough to tell the five
    // bdr-dl-errors-disc rows apart.
    SCOPED_TRACE(c.disc + (c.keys.empty() ? std::string() : " " + c.keys.front().first));
    ASSERT_TRUE(Use("bd-writer", c.disc, {}, c.keys));
    EXPECT_EQ(device->LayerCount(), c.layers);
    // For the BD-50, 12219392 is half of both layers. With format_blocks 24438752, half is
    // 12219376, which is no multiple of 32, so layer 0 stays 0.
    EXPECT_EQ(device->LayerZeroSize(), c.layerZero);
  }
}

// Sessions that do not exist, the empty session of an open disc, and a blank disc without a TOC
// all give start 0 and length 0.
TEST_F(DiscLayout, SessionsOfCds) {
  const struct {
    const char* name;
    const char* disc;
    Keys keys;
    int session, start, length;
  } cases[] = {
      {"first of two", "cdr-2sessions", {}, 1, 0, 200000},
      {"second of two, finalised", "cdr-2sessions", {}, 2, 211400, 100000},
      {"single finalised session", "cdr-disc", {}, 1, 0, 359849},
      {"closed session of an open disc", "cdrw-disc", {}, 1, 0, 50000},
      {"the empty session", "cdrw-disc", {}, 2, 0, 0},
      {"no such session", "cdr-2sessions", {}, 3, 0, 0},
      {"a blank disc has no TOC", "cdr-blank", {}, 1, 0, 0},
      {"two tracks in the first session", "cdr-2sessions",
       {{"tracks", "1:0:100000, 1:100000:50000, 2:161400:1000"}, {"blocks", "162400"}}, 1, 0, 150000},
      {"second closed session of an open disc", "cdr-2sessions",
       {{"tracks", "1:0:100000, 2:111400:20000"}, {"disc_status", "appendable"}}, 2, 111400, 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Use("cdrw-drive", c.disc, {}, c.keys));
    // The overridden rows keep the 11400-block gap between sessions: session 1's two tracks add up
    // to 150000, and 150000 + 11400 = 161400; likewise 100000 + 11400 = 111400.
    EXPECT_EQ(device->SessionStartLba(c.session), c.start);
    EXPECT_EQ(device->SessionLength(c.session), c.length);
  }
}

// AtipTime packs minutes, seconds and frames as decimal pairs, e.g. 97:24:01 gives 97*10000 +
// 24*100 + 1 = 972401. LeadInText pads each part back to two digits, so 4:30:0 gives 43000 and
// "04:30:00".
TEST_F(DiscLayout, AtipTimesAndMakers) {
  const struct {
    const char* disc;
    Keys keys;
    uint32_t leadIn, leadOut;
    const char* leadInText;
    int mediaType, strategy;
    // maker is what AtipManufacturerOf returns for the lead-in value; the 4:30:0 row and the
    // pressed disc get "Unknown Manufacturer".
    const char* maker;
  } cases[] = {
      {"cdr-disc", {}, 972401, 795974, "97:24:01", 7, 1, "Taiyo Yuden Company Limited"},
      {"cdr-blank", {}, 972401, 795974, "97:24:01", 4, 1, "Taiyo Yuden Company Limited"},
      {"cdr-2sessions", {}, 973423, 795974, "97:34:23", 5, 1, "Mitsubishi Chemicals Corporation"},
      {"cdrw-disc", {}, 972700, 795974, "97:27:00", 13, 3, "Ricoh Company Limited"},
      {"cdr-disc", {{"atip_leadin", "97:24:27"}}, 972427, 795974, "97:24:27", 7, 2,
       "Computer Support Italcard s.r.l."},
      {"cdr-disc", {{"atip_leadin", "4:30:0"}}, 43000, 795974, "04:30:00", 7, 1, "Unknown Manufacturer"},
      // A pressed disc has no ATIP: the disc information's FF FF FF.
      {"cdrom-disc", {}, 2575755, 2575755, nullptr, 3, 2, "Unknown Manufacturer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc + std::string(" ") + std::to_string(c.leadIn));
    ASSERT_TRUE(Use("cdrw-drive", c.disc, {}, c.keys));
    // On the pressed CD, FF FF FF packs to 255*10000 + 255*100 + 255 = 2575755 for both times, and
    // no lead-in text is checked.
    EXPECT_EQ(device->AtipTime(1), c.leadIn);
    EXPECT_EQ(device->AtipTime(0), c.leadOut);
    if (c.leadInText) {
      EXPECT_EQ(device->LeadInText(), c.leadInText);
    }
    EXPECT_EQ(device->GetMediaType(), c.mediaType);
    // The strategy class is asked for the media type just read, so a wrong media type fails both
    // checks.
    EXPECT_EQ(device->CdStrategyClass(c.mediaType), c.strategy);
    EXPECT_EQ(AtipManufacturerOf(device->AtipTime(1)), c.maker);
  }
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc"));
  // 795974 prints as 79:59:74 by the same packing as the lead-in.
  EXPECT_EQ(device->LeadOutText(), "79:59:74");
  EXPECT_EQ(device->CdStrategyClass(16), 0) << "not a CD";
}

}  // namespace
