// The drive object: the one way the program talks to optical drives.
//
// It keeps a table of at most 16 drives, one of which is current, and sends every
// command to the current drive as one 12-byte CDB through one of two transports:
//   - ASPI: the ASPI manager module "WNASPI32", loaded at run time;
//   - SPTI: the SCSI pass-through on a device handle opened as "\\.\X:".
// The outcome of the last command is kept in a CommandStatus record. All data passes
// through the object's read buffer (data in) and write buffer (data out).
//
// No operation throws; every failure is a false (or -1, or 0) result, with the cause in
// lastStatus when a command was sent. One thread at a time uses the object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/Commands.h"
#include "drive/HiTimer.h"
#include "drive/OSInfo.h"
#include "platform/Aspi.h"
#include "platform/Devices.h"

// Transport chosen at construction.
enum TransportMode : int {
  kTransportAspi = 1,
  kTransportSpti = 2,
};

// Outcome of a command.
enum CommandOutcome : uint8_t {
  kOutcomeTransportFailure = 0,
  kOutcomeGood = 1,
  kOutcomeCheckCondition = 2,
};

// The record of the last command.
struct CommandStatus {
  uint8_t outcome = 0;          // CommandOutcome
  uint8_t senseKey = 0;         // low 4 bits of sense byte 2
  uint8_t asc = 0;              // sense byte 12
  uint8_t ascq = 0;             // sense byte 13
  double elapsed = 0;           // seconds the command took
  // Bytes moved; 0 unless good. SPTI: as the residue tells, the whole length when it
  // tells nothing (platform::SettleResult); ASPI: as requested.
  uint32_t transferLength = 0;
  uint8_t timedOut = 0;         // the transport reported a time-out
  uint8_t cdb[12] = {};         // the CDB that was sent
  // The status byte the drive answered with (BUSY 08h, CHECK CONDITION 02h, ...); 0 when
  // no status came back (a transport failure, a time-out) or the command was good.
  uint8_t scsiStatus = 0;
  // The operating system's error (a platform:: Windows code) when the command failed
  // before or below the drive; 0 when it reached the drive and came back with a status.
  uint32_t osError = 0;

  // The operating system would not send the command: no access to the device, or (Linux)
  // a command it lets only a privileged process send. See OsRefusalText.
  bool RefusedByOs() const {
    return outcome == kOutcomeTransportFailure && osError == platform::ERROR_ACCESS_DENIED;
  }

  bool operator==(const CommandStatus&) const = default;
};

// What the user reads when the operating system refused a drive command, and how to
// grant the access (as root, or the capability for raw commands on the program).
std::string OsRefusalText();

// A drive the enumeration could not open, and why.
struct OpenFailure {
  std::string root;    // "D:\"
  std::string device;  // the operating system's name of the device ("/dev/sr0")
  uint32_t error = 0;  // platform:: Windows code; ERROR_ACCESS_DENIED: no permission
};

// One entry of the drive table.
struct DriveEntry {
  uint8_t kind;                    // DriveKind
  const char* kindName;            // the DriveKind's name text
  uint8_t storageDescriptor[40];   // storage-device descriptor (SPTI); bus type at byte 28
  char idText[32];                 // vendor (8) directly followed by product (16), zero-filled
  char vendor[9];
  char product[17];
  char revision[5];
  char rootPath[4];                // "D:\" (SPTI); empty under ASPI
  int16_t port;                    // ASPI host adapter, or SPTI port
  int16_t target;
  int16_t lun;
  int16_t path;                    // SPTI path ID; 0 under ASPI
  uint8_t present;                 // the entry is in use
  uint8_t viaAspi;                 // found through ASPI; selecting it makes ASPI the transport
  uint8_t cdrWriter;               // the drive can write CD-R
};

// Layout of the write-test sectors: 1 DVD; any other value (0 in use) CD.
enum PatternLayout : int {
  kPatternCd = 0,
  kPatternDvd = 1,
};

// The sum of the n / 2 little-endian unsigned 16-bit words at bytes, mod 65536
// (0 for n below 2).
int WordSum16(const uint8_t* bytes, int n);

// The name of a MediaType code, blank-padded to 21 characters.
const char* MediaTypeNameOf(int code);

class AtapiDevice {
 public:
  static constexpr int kMaxDrives = 16;
  static constexpr uint32_t kDefaultBufferSize = 98304;

  // Stores the mode, runs Init and RefreshDriveList. Afterwards the table is filled and
  // no drive is open.
  explicit AtapiDevice(TransportMode mode);
  // Frees the buffers, unloads the ASPI manager and closes the drive.
  ~AtapiDevice();

  AtapiDevice(const AtapiDevice&) = delete;
  AtapiDevice& operator=(const AtapiDevice&) = delete;

  // ---- Construction and transport choice
  // Defaults, both buffers, and the transport: mode 2 SPTI; mode 1 ASPI when the
  // manager works (else SPTI).
  void Init();
  // True when the ASPI manager loads and reports status 01h. Shows nothing; releases it again.
  bool AspiAvailable();
  // Loads the manager and keeps it. False (after a system message box naming the
  // failure) when it does not load, lacks an entry point or reports a bad status.
  bool LoadAspi();
  // Frees the manager and clears both entry points.
  void UnloadAspi();

  // ---- Drive table
  void RefreshDriveList();
  uint16_t DriveCount() const { return driveCount; }
  // Entry n when n < driveCount and the entry is present; else null.
  DriveEntry* DriveEntryAt(uint32_t n);
  // The current entry; null when there is none.
  DriveEntry* CurrentDriveEntry();
  // The present flag of entry n; 0 outside 0..15.
  uint8_t DrivePresent(int16_t n) const;
  // The CD/DVD/BD roots that the last enumeration could not open (whichever transport
  // it used), in root order. Such a drive is not in the table.
  const std::vector<OpenFailure>& OpenFailures() const { return openFailures; }
  // Commands the operating system has refused to send (RefusedByOs) since the object was
  // made. A test thread compares the count at its start and end: a refused command may be
  // followed by others that work (stopping the spindle, leaving a mode).
  uint32_t OsRefusalCount() const { return osRefusals; }
  // Makes entry n current; false when the entry is absent or (SPTI) its device does not open.
  bool SelectDrive(int16_t n);
  // Closes the SPTI handle; the handle and the four address fields become -1.
  void CloseDrive();
  // The current drive's IDs.
  char* Vendor() { return vendor; }
  char* Product() { return product; }
  char* Revision() { return revision; }

  // ---- Commands
  // Sends one 12-byte CDB to the current drive. True exactly when it ended good
  // (outcome 1). False without touching lastStatus when no drive is selected. A data-in
  // command finds the first `length` bytes of the read buffer zeroed: what the drive did
  // not send reads as 0, whatever residue the driver reports.
  bool SendCdb(const uint8_t cdb[12], DataDirection direction, uint32_t length);
  const CommandStatus* LastStatus() const { return &lastStatus; }
  // Puts back a status saved from LastStatus, for a caller that sends a query between a
  // failed command and its handling of that command's answer.
  void RestoreLastStatus(const CommandStatus& status) { lastStatus = status; }
  // Whether the last SendCdb (or command of a burst) reached a transport and so wrote
  // lastStatus; false when it failed at once for want of a drive (lastStatus is then the
  // command before's).
  bool LastCommandSent() const { return lastCommandSent; }
  // Sets the command time-out; under ASPI also the manager's time-out for every device.
  void SetTimeout(float seconds);
  // Transient answers. A drive answers BUSY, or "becoming ready" (2/04/01), now and then
  // while another program uses it. With a limit above 0 (a test thread sets one for its
  // run) every command so answered is sent again, kTransientPollMs apart, for at most
  // limitSeconds on the counter, until it gets another answer or a stop is requested
  // (SetStopCheck); lastStatus then tells the last answer. A limit of 0, the default,
  // sends every command once. A write burst sends again only the command that got the
  // answer (MeasureWriteRate).
  static constexpr uint32_t kTransientPollMs = 100;
  void SetTransientRetry(double limitSeconds);
  // Stop. A test thread gives the object its stop request for the run, and takes it back
  // (an empty function) at the end. Every wait of the object asks it between two commands
  // and ends within kStopPollMs once it answers true: the wait for a unit that becomes
  // ready or reports a unit attention, the resends of transient answers, the ASPI
  // manager's resends of a BUSY command, the resends of a write into a full buffer. The
  // command or query then fails with its last answer, as after a wait that ran out.
  static constexpr uint32_t kStopPollMs = 100;
  void SetStopCheck(std::function<bool()> stopRequested);
  // Whether the stop request of SetStopCheck answers true; false without one.
  bool StopRequested() const;
  // Whether the last command that reached the drive came back BUSY or 2/04/01.
  bool TransientAnswer() const;
  // How many times this object has sent a command again after a transient answer (its
  // own resends and the ASPI manager's resends of a BUSY command). A caller compares two
  // readings to learn whether a command in between had the drive waited for.
  uint32_t ResendCount() const { return resendCount; }
  // Runs send (a command, or a timed burst of them) again while it fails with a
  // transient answer, as the retry set above allows. send's last result.
  bool RetryTransient(const std::function<bool()>& send);
  // Repeats TEST UNIT READY while the drive reports "becoming ready" (2/04/xx) or a unit
  // attention, pollMs apart, for at most limitSeconds (no limit when <= 0). False after a
  // time-out, else the result of the last TEST UNIT READY. False at once without a drive.
  // stopRequested (when given) and the stop check of SetStopCheck are asked between two
  // polls and every kStopPollMs of the pause; a stop ends the wait with false.
  bool WaitReady(double limitSeconds, uint32_t pollMs,
                 const std::function<bool()>& stopRequested = {});
  // Bytes per sector of a READ CD selection; -1 for a selection no drive can return.
  static int ReadCdSectorSize(uint8_t sectorType, uint8_t fieldSelection, uint8_t c2Selection);

  // ---- Buffers. Both start at a 4096-byte boundary, so that the kernel can map them for
  // a transfer without a bounce copy.
  static constexpr size_t kBufferAlignment = 4096;
  uint8_t* ReadBuf() { return readBuf; }
  uint8_t* WriteBuf() { return writeBuf; }
  uint32_t ReadBufLen() const { return readLen; }
  uint32_t WriteBufLen() const { return writeLen; }
  // The bytes each buffer holds (0 after a failed growth), whatever length was last asked.
  uint32_t ReadBufCapacity() const { return readCap; }
  uint32_t WriteBufCapacity() const { return writeCap; }
  // Grows the buffer to at least n bytes (contents not kept) and sets its length to n.
  // False when the allocation fails: the buffer is then gone (length and capacity 0).
  bool EnsureReadBuf(uint32_t n);
  bool EnsureWriteBuf(uint32_t n);

  // ---- Command builders. Each sends one command (drive/Commands.h has the bytes) and
  // returns true when it ended good; the cause of a failure is in lastStatus. Replies
  // land in the read buffer from byte 0; parameter lists go from the write buffer.
  bool Send(const Command& command);
  bool CloseTrackSession(bool immediate, bool closeTrack, bool closeSession, uint16_t track);
  bool FormatUnit(bool completeList, uint32_t parameterLength);
  bool GetConfiguration(uint8_t requestType, uint16_t startingFeature, uint16_t allocation);
  bool GetEventStatus(bool polled, uint8_t classRequest, uint16_t allocation);
  bool GetPerformance(uint8_t dataType, uint32_t startLba, uint16_t maxDescriptors, uint8_t type,
                      uint32_t transferLength);
  bool Inquiry(bool cmdDt, bool evpd, uint8_t page, uint8_t allocation);
  bool ModeSelect10(bool savePages, uint16_t parameterLength);
  bool ModeSense10(bool disableBlockDescriptors, uint8_t pageControl, uint8_t page,
                   uint16_t allocation);
  // Grows the read buffer to blocks x 2048 first; false when it cannot.
  bool Read10(bool fua, uint32_t lba, uint16_t blocks);
  bool ReadCapacity();
  // Grows the read buffer first; false for a selection ReadCdSectorSize rejects.
  bool ReadCd(uint8_t sectorType, uint32_t lba, uint32_t blocks, uint8_t fieldSelection,
              uint8_t c2Selection, uint8_t subChannel);
  bool ReadDiscInfo(uint16_t allocation);
  bool ReadDiscStructure(uint8_t mediaType, uint32_t address, uint8_t layer, uint8_t format,
                         uint16_t allocation, uint8_t agid);
  bool ReadFormatCapacities(uint16_t allocation);
  // Formats 2 (full TOC) and 4 (ATIP) also give false when the reply is not of the
  // format asked (some drives send the format-0 TOC for both); lastStatus then still
  // says the command ended good. A full TOC answered with the format-0 TOC is asked once
  // more with the format also in byte 9 (ReadTocOlderForm), where such drives read it;
  // lastStatus is then the second command's.
  bool ReadToc(bool msf, uint8_t format, uint8_t trackOrSession, uint16_t allocation);
  bool ReadTrackInfo(uint8_t addressType, uint32_t address, uint16_t allocation);
  bool Seek10(uint32_t lba);
  bool SetCdSpeed(uint8_t rotationControl, uint16_t readKBs, uint16_t writeKBs);
  bool StartStopUnit(bool immediate, uint8_t powerCondition, bool loadEject, bool start);
  bool SynchronizeCache(bool immediate, uint32_t lba, uint16_t blocks);
  bool TestUnitReady();
  // Grows the write buffer to blocks x blockSize first; false when it cannot.
  bool Write10(bool fua, uint32_t lba, uint16_t blocks, uint32_t blockSize);
  bool ReadBuffer(uint32_t offset, uint32_t allocation);

  bool VendorReadAdipInfo();
  // True only when the command succeeds and some byte of the 128-byte reply is not zero.
  bool VendorReadFlashId();
  bool VendorReadMemory(uint8_t selector, uint8_t bank, uint16_t offset);
  bool VendorMeasureSetup(uint8_t first, uint8_t second);
  bool VendorSeekMsf(uint8_t a0, uint8_t a1, uint8_t a2);
  bool VendorSetMeasureMode(uint8_t mode);
  bool VendorMeasureControl(uint8_t leave);
  bool VendorMeasureProbe(uint8_t p1, uint8_t p2);
  bool VendorAtipMode(uint8_t p);
  bool VendorReadMeasurePage(uint8_t page);
  bool VendorReadErrorCounts();  // measurement page 5
  bool VendorReadPosition();     // measurement page 9
  bool VendorReadBlockErrors(uint8_t family, uint8_t groupSize);
  bool VendorReadFirmwareTag();
  bool VendorSetBookType(uint8_t operation, uint8_t value, bool persist);
  bool VendorQueryBookType128();
  bool VendorQueryBookType4();
  bool VendorQueryBookType12();
  bool VendorReadMediaList(uint8_t selector, uint16_t allocation);
  // True at the first of the 12-, 4- and 128-byte book-type queries that succeeds.
  bool BookTypeSupported();

  // Reads page 05h, edits the named fields and sends it back. False without a MODE SELECT
  // when the MODE SENSE fails (the write buffer then stays as it was).
  bool SetWriteParameters(const WriteParameters& parameters);
  // A preset of 0 to 13; any other number returns false and sends nothing.
  bool SetWriteMode(int preset, bool testWrite, uint32_t packetSize, uint16_t pauseLength);

  // ---- Sense and identification
  bool SenseIs(uint8_t key, uint8_t asc, uint8_t ascq) const;
  bool SenseKeyAscIs(uint8_t key, uint8_t asc) const;
  bool SenseKeyIs(uint8_t key) const;
  // The last sense as six hexadecimal digits ("022800").
  std::string SenseCodeText() const;
  // The standard description of the last sense; empty when the table has no such code.
  std::string SenseMessage() const;
  // The code, a blank and the description (the code and a blank when there is none).
  std::string SenseCodeAndMessage() const;

  // The chip of a flash ID (bytes 0 and 1 of the VendorReadFlashId reply); nullopt when
  // the table does not know the pair.
  std::optional<std::string_view> FlashChipName(uint8_t id0, uint8_t id1) const;
  // The maker of a CD-R/RW by its ATIP lead-in start (mm*10000+ss*100+ff); "Unknown
  // Manufacturer" outside the table's ranges.
  std::string_view AtipManufacturer(uint32_t leadInKey) const;
  // The maker of a LightScribe label side by media ID bytes 1-15; nullopt when unknown
  // (or id is null).
  std::optional<std::string_view> LightScribeLookup(const uint8_t* id) const;
  // Reads MODE SENSE page 32h and looks up its bytes 16-30; nullopt when the command
  // fails or the ID is unknown.
  std::optional<std::string_view> LightScribeMaker();
  // The disc maker for a MediaType code (waits up to 60 s for the unit first); nullopt
  // when the disc has no maker the tables know or a read fails.
  std::optional<std::string_view> MediaManufacturer(int mediaType);
  // The media ID of a DVD or BD for a MediaType code; empty when it cannot be read.
  std::string MediaIdText(int mediaType);

  // ID reads of DVD and BD media. Each zeroes its buffer (the size below, NUL included)
  // before the read, so a failed read leaves an empty text; each returns out (null when
  // out is null).
  static constexpr size_t kBdManufacturerIdSize = 7;
  static constexpr size_t kBdMediaTypeIdSize = 4;
  static constexpr size_t kDvdPlusManufacturerIdSize = 9;
  static constexpr size_t kDvdPlusMediaTypeIdSize = 5;
  static constexpr size_t kDvdMinusManufacturerIdSize = 13;
  static constexpr size_t kDvdRamMediaIdSize = 65;
  char* BdManufacturerId(char* out);       // BD disc information, bytes 104-109
  char* BdMediaTypeId(char* out);          // BD disc information, bytes 110-112
  // From the ADIP (vendor read, drives above COMBO with a DVD+ or later disc), else
  // from the DVD physical format bytes 23-30.
  char* DvdPlusManufacturerId(char* out);
  char* DvdPlusMediaTypeId(char* out);     // the same sources, 4 bytes
  char* DvdMinusManufacturerId(char* out); // pre-recorded lead-in, bytes 21-26 and 29-34
  char* DvdRamMediaId(char* out);          // DVD physical format, bytes 553-616

  // ---- Disc and drive queries. Each reads its reply right after its own command; a
  // failed command gives the neutral value (MediaType 1 or 0, DriveKind 0, 0, -1, false).
  uint8_t GetMediaType();
  const char* MediaTypeName();
  // MediaType from the DVD book type alone; 1 when there is none (also for a BD).
  uint8_t BookType();
  uint8_t GetDriveKind();
  static const char* DriveKindName(int code);
  bool HasFeature(uint16_t feature);
  void StoreDriveKind(int index);
  bool CanWriteCdR();
  // Lead-in start (selector 1) or last possible lead-out start (0) as mm*10000+ss*100+ff.
  uint32_t AtipTime(int selector);
  // What AtipTime gives for a disc without ATIP whose disc information reports FF FF FF
  // (a pressed CD): no time at all.
  static constexpr uint32_t kNoAtipTime = 255 * 10000 + 255 * 100 + 255;
  // An AtipTime number as "mm:ss:ff" (972400 gives "97:24:00").
  static std::string AtipTimeText(uint32_t number);
  std::string LeadInText();
  std::string LeadOutText();
  int CdStrategyClass(int mediaType);
  // Tracks listed in the TOC (READ TOC format 0): last minus first track number plus 1;
  // 0 when the disc has no TOC to read.
  int TocEntryCount();
  int LastTrackInLastSession();
  int LastTrackNumber();
  int FirstTrackInLastSession();
  int SessionCount();
  bool DiscIsBlank();
  bool DiscIsComplete();
  bool LastSessionComplete();
  uint32_t TrackStart(int track);
  uint32_t TrackSize(int track);
  uint32_t LastTrackSize();
  int64_t NextWritableAddress(int track);  // -1 on a complete disc or a failure
  int64_t NextWritableAddressLast();
  int LastTrackIfBlankAppendable();
  int SessionStartLba(int session);
  // The length of the whole session (from its first track's start).
  int SessionLength(int session);
  float MaxReadSpeed();
  float MaxWriteSpeed();
  // Layers of a DVD (physical format) or a BD (its disc information's DI unit); 0 when
  // neither can be read.
  int LayerCount();
  // Blocks of layer 0 of a disc with two layers or more: a DVD's from its physical
  // format, a BD's from its capacity where the disc has no spare areas. 0 where nothing
  // the drive reports tells it, and for a disc of one layer.
  uint32_t LayerZeroSize();
  // A rewritable disc that the drive calls formatted (a DVD-RW: in restricted overwrite).
  bool IsRewritableFormatted();
  // An MRW formatted disc: an erasable CD-RW whose disc information gives a background
  // format status (MRW formatting started, in progress or complete).
  bool IsFormatType24h();
  uint32_t FormattedCapacity();
  uint32_t FormattableCapacity();
  uint32_t RecordedCapacity();
  // Blocks up to the ATIP's last possible lead-out start; 0 for a disc without ATIP.
  uint32_t CdCapacity();
  uint32_t DiscCapacity();
  uint32_t CdFreeCapacity();
  uint32_t FreeCapacity();
  bool TrayOpen();
  bool TrayClosed();
  bool LoadTray();
  bool EjectTray();
  bool StopSpin();
  bool StartSpin();
  // family: 1 CD, 2 DVD, 3 and 4 BD. Speeds beyond the 16-bit field are sent as FFFFh.
  bool SetSpeedX(bool maximum, int family, float readX, float writeX);
  // Repeats TEST UNIT READY while the drive reports a unit attention, for a bounded time,
  // or until stopRequested (when given) or the stop check of SetStopCheck answers true.
  void WaitWhileUnitAttention(const std::function<bool()>& stopRequested = {});
  // A CD address read from the drive as minutes, seconds and frames: m × 4500 + s × 75 +
  // f − 150 (the seconds byte is not limited to 59).
  static int MsfAddressToLba(uint8_t m, uint8_t s, uint8_t f);
  // Big-endian numbers at a byte offset of the read buffer / into the write buffer.
  uint32_t GetBe32(uint32_t offset) const;
  uint32_t GetBe24(uint32_t offset) const;
  uint16_t GetBe16(uint32_t offset) const;
  void PutBe32(uint32_t offset, uint32_t value);
  void PutBe24(uint32_t offset, uint32_t value);

  // ---- Enumeration helpers: later additions go here.
  // INQUIRY attempts that one enumeration may spend on all drives together.
  static constexpr int kInquiryBudget = 1000;
  // Host-adapter inquiry, then every target 0-15 and LUN 0-7 of each adapter; CD/DVD
  // devices (type 5) fill the table from index 0. Stops at 16 entries; finds nothing
  // without a loaded ASPI manager.
  void EnumerateAspi();
  // Every DRIVE_CDROM root, in the order of the root list, at most 16; a drive without
  // an address gets a port above the highest one found.
  void EnumerateSpti();
  // Packs the present entries to the front, ordered by port, path, target and LUN; equal
  // addresses keep their order.
  void SortDrives();
  // INQUIRY into the current vendor, product and revision. False when the command fails
  // (IDs unchanged) or the vendor and product bytes are all zero.
  bool ReadInquiryIds();
  // The SCSI address of the device at root ("D:\"). True when the drive is to be listed:
  // with its address, or with port -1 (path, target and LUN 0) when the driver has none.
  // False when the device does not open or the query answers with a length of 0.
  bool GetScsiAddress(const char* root, int16_t* port, int16_t* path, int16_t* target,
                      int16_t* lun);
  // The standard storage-device descriptor (40 bytes) of the device at root; false when
  // the device does not open or the query fails.
  bool GetStorageProperty(const char* root, uint8_t descriptor[40]);

  // ---- Timed bursts and the write-test pattern
  // n READ(10)s of k sectors from lba, back to back through one request block, timed
  // as a whole: KB/s (2 KB a sector). A SEEK(10) to lba and, above LBA 32, a READ(10) of
  // the 32 sectors before it come first, untimed. 0 when a read fails (lastStatus then
  // holds its outcome, sense and CDB), when k x 2048 exceeds the read buffer's capacity,
  // when no time passed, and without a drive (lastStatus untouched).
  long double MeasureReadRate(uint32_t lba, uint32_t n, uint8_t k);
  // n WRITE(10)s of k sectors of the write buffer from lba, timed as a whole: KB/s. With
  // refresh the k sectors are renumbered for each write's LBA (inside the timed span).
  // A write the drive refuses as busy (2/04/07, 2/04/08) is sent again at once, until it
  // is taken, the command time-out has passed since the first refusal, or stopRequested
  // (or the stop check of SetStopCheck) answers true. A write answered BUSY or 2/04/01 is
  // sent again, at its own LBA, as the transient retry allows (never the writes before
  // it, which the drive took). Such a wait is part of the burst's time, as the disc goes
  // on writing from the drive's buffer meanwhile. 0 as for reads, and when k x 2048
  // exceeds the write buffer's capacity.
  long double MeasureWriteRate(PatternLayout layout, int lba, uint32_t n, uint8_t k,
                               bool refresh, int bodySum,
                               const std::function<bool()>& stopRequested = {});
  // Fills count write-test sectors into the write buffer for LBAs first, first + 1, ...
  // (generate), or only renumbers them and renews their check words from bodySum. The
  // result is the body sum: the new one when generating, else bodySum. A count of 0 or
  // less changes nothing and gives bodySum; -1 when the write buffer cannot hold count
  // sectors (nothing changes).
  int FillWritePattern(PatternLayout layout, int bodySum, int count, int first, bool generate,
                       bool copyFromFirst);
  // FORMAT UNIT with a parameter list of one format descriptor, built in the write buffer
  // over its zeroed used part: the type byte (format type in bits 7-2), the 24-bit type
  // parameter, 0 blocks; immediate as asked. False when the write buffer cannot hold the
  // list, else the command's result.
  bool FormatUnitOneDescriptor(uint8_t typeByte, uint32_t parameter, bool immediate);
  // FORMAT UNIT with one type 13h descriptor, not immediate: the command's result.
  bool QuickFormatDvdRw();
  // Searches the first 1 MiB of drive memory for the drive's IDENTIFY PACKET DEVICE data.
  // True when found: the read buffer then starts with its first 178 bytes, the rest of its
  // first 512 bytes zero. False when it is not found or the work area cannot be had.
  bool FindIdentifyData();

  // ---- For tests: how buffers are allocated (null = the normal allocator). A test can
  // make allocations fail with it; a block it does return must come from
  // ::operator new[](size, std::align_val_t{kBufferAlignment}), which frees it.
  using BufferAllocator = uint8_t* (*)(uint32_t size);
  static void SetBufferAllocatorForTesting(BufferAllocator allocator);
  // Requests the ASPI manager still holds after their wait ended (see SendCdbAspi).
  size_t ParkedAspiRequestsForTesting() const { return parkedAspi.size(); }

  // ---- Data (fields in the order of the object's data model)
  HiTimer rateTimer;  // rate bursts and WaitReady
  HiTimer cmdTimer;   // around every single command
  // The SPTI request: the 80-byte block plus the data pointer beside it.
  platform::ScsiPassThroughDirectRequest passThroughBlock{};
  uint8_t aspiRequest[aspi::exec::kSize] = {};  // the ASPI execute request, as last sent
  aspi::GetSupportInfoFn pfnGetAspiSupportInfo = nullptr;
  aspi::SendCommandFn pfnSendAspiCommand = nullptr;
  uint16_t driveCount = 0;
  platform::ModuleHandle aspiModule = nullptr;
  int16_t currentIndex = -1;
  char vendor[9] = {};
  char product[17] = {};
  char revision[5] = {};
  uint8_t currentKind = 0;
  DriveEntry drives[kMaxDrives] = {};
  float timeoutSeconds = 300.0f;
  int16_t curPort = -1;
  int16_t curTarget = -1;
  int16_t curLun = -1;
  int16_t curPath = -1;
  platform::Handle hDevice = platform::kInvalidHandle;
  uint8_t* readBuf = nullptr;
  uint8_t* writeBuf = nullptr;
  uint32_t readLen = 0;
  uint32_t writeLen = 0;
  uint32_t readCap = 0;
  uint32_t writeCap = 0;
  OSInfo osInfo;
  int mode = kTransportSpti;
  uint8_t useAspi = 0;
  uint8_t aspiAvailable = 0;
  CommandStatus lastStatus;

 private:
  // One descriptor of a full TOC (format 2) reply.
  struct TocDescriptor {
    int session, point;
    int min, sec, frame;
    int pmin, psec, pframe;
  };
  // The full TOC's descriptors, bounded by what the drive returned; false when it fails.
  bool ReadFullToc(std::vector<TocDescriptor>* out);
  // The bytes a reply actually holds, at most asked.
  uint32_t ReplyLength(uint32_t asked) const;
  // Zeroes the start of the read buffer, so a short reply never shows stale bytes.
  void ClearReply(uint32_t length);
  // Layers in a BD's disc information; -1 when it cannot be read, 0 when it holds no DI
  // unit.
  int BdLayerCount();
  // READ DISC STRUCTURE (address 0, layer 0, AGID 0) into a cleared reply area; false
  // when the read buffer is too small or the command fails.
  bool ReadStructureReply(uint8_t mediaType, uint8_t format, uint16_t allocation);
  // The vendor ADIP identification of a DVD+ disc, on drives above COMBO; false otherwise.
  bool ReadAdipReply();

  // An ASPI request block with its event, kept apart from aspiRequest so that a request
  // the manager still holds when its wait ends never shares memory with a later one.
  struct AspiSlot {
    alignas(8) uint8_t srb[aspi::exec::kSize] = {};
    platform::Handle event = platform::kInvalidHandle;
    uint8_t* retiredBuffer = nullptr;  // a data buffer the request may still write into
  };

  bool UsesAspi() const { return !osInfo.IsNT() || useAspi; }
  bool SendCdbSpti(const uint8_t cdb[12], DataDirection direction, uint32_t length);
  bool SendCdbAspi(const uint8_t cdb[12], DataDirection direction, uint32_t length);
  // After send failed: sends it again while the answer is transient and the retry set by
  // SetTransientRetry allows (never inside another such retry). False when it never
  // succeeded.
  bool ResendWhileTransient(const std::function<bool()>& send);
  // A stop asked by stopRequested (when given) or by the stop check of SetStopCheck.
  bool StopAsked(const std::function<bool()>& stopRequested) const;
  // Sleeps milliseconds in steps of at most kStopPollMs, asking StopAsked before each.
  // False, at once, when a stop was asked.
  bool PauseUnlessStopped(uint32_t milliseconds, const std::function<bool()>& stopRequested = {});
  // Runs one filled ASPI execute request; false when it was still pending at the end of
  // its wait (it is then parked).
  bool RunAspiRequest(AspiSlot& slot);
  void ReapParkedAspi();
  // The buffer a command of this direction and length passes; null for none.
  uint8_t* DataBufferFor(DataDirection direction, uint32_t length) const;
  // A length above the buffer's capacity never reaches the transport.
  bool FitsBuffer(DataDirection direction, uint32_t length) const;
  void FailWithoutSending(const uint8_t cdb[12]);
  // Zeroes the part of the read buffer that a data-in command of this length may fill,
  // right before it is sent (kept out of the command's timing).
  void ClearDataIn(DataDirection direction, uint32_t length);
  // Keeps the operating system's error of the last command and counts refusals.
  void NoteOsError(uint32_t error);
  // Walks the CD/DVD/BD roots and keeps those whose device does not open.
  void NoteUnopenableRoots();
  // A READ TOC reply that answers the format asked: ATIP (format 4) and full TOC
  // (format 2) replies are checked, as some drives send the format-0 TOC for either.
  bool TocReplyAnswers(uint8_t format) const;
  static bool Grow(uint8_t*& buffer, uint32_t& len, uint32_t& cap, uint32_t n);
  // Frees a buffer of the allocator (aligned to kBufferAlignment); null is allowed.
  static void FreeBuffer(uint8_t* buffer);
  void EnumerateDrives();

  // The bursts' transport (AtapiDeviceBursts.cpp): PrepareBurst builds the request block
  // once from a CDB template; SendBurst puts the full 32-bit LBA into it, sends it and
  // keeps the outcome and sense in lastStatus. False from PrepareBurst without a drive.
  bool PrepareBurst(const uint8_t cdb[12], DataDirection direction, uint32_t length);
  bool SendBurst(uint32_t lba);

  std::unique_ptr<AspiSlot> aspiSlot;
  std::vector<std::unique_ptr<AspiSlot>> parkedAspi;
  bool lastCommandSent = false;  // the last SendCdb or burst command reached a transport
  double transientLimitSeconds = 0;      // SetTransientRetry
  std::function<bool()> stopCheck;       // SetStopCheck
  bool resendingTransient = false;       // inside ResendWhileTransient
  uint32_t resendCount = 0;              // ResendCount
  std::vector<OpenFailure> openFailures;
  uint32_t osRefusals = 0;
};
