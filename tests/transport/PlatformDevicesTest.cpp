// The Windows-style device calls: roots, drive types, opening, address and storage
// queries, the pass-through's checks, events and modules.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "OpenDrive.h"
#include "SimFixture.h"

namespace {

// Asks once with a zero size to learn the size needed, then fills a buffer of exactly that size,
// prefilled with 0x7F so a byte left unwritten would show. On success the call returns one less
// than the size, leaving out the final terminator. The buffer comes back whole with both
// terminators, so "C:\" alone is the 5 bytes C, :, \, NUL, NUL.
std::string DriveStrings() {
  const uint32_t needed = platform::GetLogicalDriveStrings(0, nullptr);
  std::string buffer(needed, '\x7F');
  EXPECT_EQ(platform::GetLogicalDriveStrings(needed, buffer.data()), needed - 1);
  EXPECT_EQ(buffer.back(), '\0');
  return buffer;
}

TEST_F(SimWorld, RootsListOneCdRootPerDriveAfterTheFixedDisk) {
  EXPECT_EQ(DriveStrings(), std::string("C:\\\0\0", 5));  // an empty /dev: no CD roots
  Add();
  Add("dvd-writer", "dvdplusr-disc");
  // Three roots of 4 bytes each plus the final NUL make 13. The drives take letters in the order
  // they were added.
  EXPECT_EQ(DriveStrings(), std::string("C:\\\0D:\\\0E:\\\0\0", 13));
  char small[4];
  // The size reported here is 13, the needed size with the terminator, not the 12 a filled buffer
  // returns.
  EXPECT_EQ(platform::GetLogicalDriveStrings(sizeof small, small), 13u);  // too small: the size

  // A root may be lower case or lack its backslash ("e:"). A bare letter, a root followed by a
  // path, an unused letter and null all give DRIVE_NO_ROOT_DIR.
  struct {
    const char* root;
    uint32_t type;
  } cases[] = {{"C:\\", platform::DRIVE_FIXED},     {"D:\\", platform::DRIVE_CDROM},
               {"e:", platform::DRIVE_CDROM},       {"F:\\", platform::DRIVE_NO_ROOT_DIR},
               {"D", platform::DRIVE_NO_ROOT_DIR},  {"D:\\x", platform::DRIVE_NO_ROOT_DIR},
               {nullptr, platform::DRIVE_NO_ROOT_DIR}};
  // The root is streamed only on failure so the message names the case, with null printed as text.
  for (const auto& c : cases)
    EXPECT_EQ(platform::GetDriveType(c.root), c.type) << (c.root ? c.root : "(null)");
}

TEST_F(SimWorld, OpeningReportsWindowsErrors) {
  Add();
  // The "open" option set to "denied" makes E: refuse to open while it still counts as a drive.
  Add({{"open", "denied"}}, {});
  // Only the "\\.\X:" form opens a drive, in either case of the letter. A plain root or a trailing
  // backslash is not found. The fixed disk C: is refused as access denied.
  struct {
    const char* name;
    uint32_t error;  // 0 = opens
  } cases[] = {{"\\\\.\\D:", 0},
               {"\\\\.\\d:", 0},
               {"\\\\.\\E:", platform::ERROR_ACCESS_DENIED},
               {"\\\\.\\C:", platform::ERROR_ACCESS_DENIED},
               {"\\\\.\\F:", platform::ERROR_FILE_NOT_FOUND},
               {"D:", platform::ERROR_FILE_NOT_FOUND},
               {"\\\\.\\D:\\", platform::ERROR_FILE_NOT_FOUND}};
  for (const auto& c : cases) {
    // Clearing the error first ensures the code checked below comes from this CreateFile alone.
    platform::SetLastError(0);
    platform::Handle h = platform::CreateFile(c.name);
    if (c.error == 0) {
      EXPECT_NE(h, platform::kInvalidHandle) << c.name;
      EXPECT_TRUE(platform::CloseHandle(h));
      // Closing a second time fails with ERROR_INVALID_HANDLE, so a closed handle cannot be used
      // again.
      EXPECT_FALSE(platform::CloseHandle(h));
      EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
    } else {
      EXPECT_EQ(h, platform::kInvalidHandle) << c.name;
      EXPECT_EQ(platform::GetLastError(), c.error) << c.name;
    }
  }
}

TEST_F(SimWorld, ScsiAddressAndStorageProperty) {
  Add();
  Add("dvd-writer", "dvdplusr-disc");
  // F: is built with no SCSI address, so the address query on it must fail.
  Add({{"address", "none"}}, {});
  platform::Handle e = platform::CreateFile("\\\\.\\E:");
  platform::Handle f = platform::CreateFile("\\\\.\\F:");
  ASSERT_NE(e, platform::kInvalidHandle);
  ASSERT_NE(f, platform::kInvalidHandle);

  // The 8-byte address reply holds its Length as a little-endian 32-bit value at byte 0, the port
  // at byte 4 and the target at byte 6. E: is the second drive added, so its target is 1.
  uint8_t address[8] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(platform::DeviceIoControl(e, platform::IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address,
                                        sizeof address, &returned));
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(platform::GetLe32(address), 8u);  // Length
  EXPECT_EQ(address[4], 0);                   // port: the simulated adapter
  EXPECT_EQ(address[6], 1);                   // target: the second drive
  EXPECT_FALSE(platform::DeviceIoControl(f, platform::IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address,
                                         sizeof address, &returned));
  // Having no address is reported as an unsupported function, not as a bad parameter.
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_FUNCTION);

  uint8_t descriptor[40] = {};  // the zeroed 40 bytes are also the query
  ASSERT_TRUE(platform::DeviceIoControl(e, platform::IOCTL_STORAGE_QUERY_PROPERTY, descriptor,
                                        sizeof descriptor, descriptor, sizeof descriptor, &returned));
  EXPECT_EQ(returned, 40u);
  EXPECT_EQ(platform::GetLe32(descriptor + 0), 40u);  // Version
  // Size counts the ID texts that would follow the descriptor, so it exceeds 40 even though only
  // 40 bytes were returned.
  EXPECT_GT(platform::GetLe32(descriptor + 4), 40u);  // Size, with the ID texts
  EXPECT_EQ(descriptor[8], 5);                        // DeviceType
  EXPECT_EQ(descriptor[28], platform::kBusTypeSata);  // BusType at byte 28

  // A control code the layer does not know fails with ERROR_INVALID_FUNCTION.
  EXPECT_FALSE(platform::DeviceIoControl(e, 0x12345, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_FUNCTION);
  platform::CloseHandle(e);
  platform::CloseHandle(f);
  // After CloseHandle the same value is refused as ERROR_INVALID_HANDLE.
  EXPECT_FALSE(platform::DeviceIoControl(e, platform::IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address,
                                         sizeof address, &returned));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
}

TEST_F(SimWorld, PassThroughRejectsMalformedBlocks) {
  auto drive = Add();
  platform::Handle h = platform::CreateFile("\\\\.\\D:");
  ASSERT_NE(h, platform::kInvalidHandle);
  // The block is built so it passes every check below. The header Length is 44, the CDB length 12
  // and the direction is data-in. It has 24 bytes of sense at offset 48 (bytes 48 to 72), a
  // transfer length of 0 and no buffer.
  auto valid = [] {
    platform::ScsiPassThroughDirectRequest r{};
    platform::PutLe16(r.block, 44);
    r.block[6] = 12;  // CdbLength
    r.block[7] = 24;  // SenseInfoLength
    r.block[8] = 1;   // DataIn
    platform::PutLe32(r.block + 24, 48);
    return r;
  };
  uint8_t data[96];
  struct {
    const char* name;
    // Each case spoils exactly one field of the valid block, so the expected
    // ERROR_INVALID_PARAMETER is traced to that field. A CDB length must lie in 1..16, and a
    // direction of 3 is refused. A transfer of 96 bytes needs a buffer. Moving the sense to offset
    // 70 puts its end at 94, past the block.
    void (*spoil)(platform::ScsiPassThroughDirectRequest&);
  } cases[] = {
      {"header length", [](auto& r) { r.block[0] = 40; }},
      {"cdb length 0", [](auto& r) { r.block[6] = 0; }},
      {"cdb length 17", [](auto& r) { r.block[6] = 17; }},
      {"direction 3", [](auto& r) { r.block[8] = 3; }},
      {"data without buffer", [](auto& r) { platform::PutLe32(r.block + 12, 96); }},
      {"sense outside the block", [](auto& r) { platform::PutLe32(r.block + 24, 70); }},
  };
  for (const auto& c : cases) {
    platform::ScsiPassThroughDirectRequest r = valid();
    c.spoil(r);
    uint32_t returned;
    EXPECT_FALSE(platform::DeviceIoControl(h, platform::IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r,
                                           &r, sizeof r, &returned))
        << c.name;
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER) << c.name;
  }
  // A rejected block never reaches the drive, so the drive's command log stays empty.
  EXPECT_TRUE(drive->Log().empty());
  // The valid block with a buffer goes through; the sense comes back at its offset.
  platform::ScsiPassThroughDirectRequest r = valid();
  // The CDB starts at byte 28 of the block, so byte 28 + 4 is the INQUIRY allocation length of 96.
  r.block[28] = 0x12;  // INQUIRY
  r.block[28 + 4] = 96;
  platform::PutLe32(r.block + 12, 96);
  r.dataBuffer = data;
  uint32_t returned;
  EXPECT_TRUE(platform::DeviceIoControl(h, platform::IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r,
                                        sizeof r, &returned));
  // The transfer length is still 96 after the call. Byte 0 of the INQUIRY data is 5, the SCSI
  // device type for CD/DVD, matching the DeviceType in the storage descriptor.
  EXPECT_EQ(platform::GetLe32(r.block + 12), 96u);
  EXPECT_EQ(data[0], 0x05);
  platform::CloseHandle(h);
}

// The machine's drives: /dev/sr* in number order; a node that cannot be driven by SG_IO
// fails as a transport failure, and a node gone before opening is "not found".
TEST_F(SimWorld, MachineDrivesComeFromTheDeviceFolder) {
  const std::filesystem::path dev = emptyDir_ / "dev";
  std::filesystem::create_directories(dev);
  // Only "sr" followed by digits counts as a drive. "srx", "sda" and a bare "sr" are skipped,
  // leaving sr0, sr1 and sr10 plus the sr5 link below.
  for (const char* name : {"sr10", "sr1", "sr0", "srx", "sda", "sr"})
    std::ofstream(dev / name) << "";
  std::filesystem::create_symlink(emptyDir_ / "gone", dev / "sr5");  // a node that went away
  platform::SetDeviceFoldersForTesting(dev.string(), emptyDir_.string());
  Add();  // the simulated drive follows the machine's
  // The four machine drives take D: to G: in number order and the simulated drive follows at H:.
  // Six roots of 4 bytes plus the final NUL make 25.
  EXPECT_EQ(DriveStrings(), std::string("C:\\\0D:\\\0E:\\\0F:\\\0G:\\\0H:\\\0\0", 25));
  std::vector<platform::OpticalDevice> devices = platform::ListOpticalDevices();
  // Number order puts sr10 after sr5, not after sr1 as text order would. The fifth entry is the
  // simulated drive.
  ASSERT_EQ(devices.size(), 5u);
  EXPECT_EQ(devices[0].description.id, "sr0");
  EXPECT_EQ(devices[1].description.id, "sr1");
  EXPECT_EQ(devices[2].description.id, "sr5");
  EXPECT_EQ(devices[3].description.id, "sr10");
  // Messages name a device as the system does.
  EXPECT_EQ(platform::DevicePathOfRoot("D:\\"), (dev / "sr0").string());
  EXPECT_EQ(platform::DevicePathOfRoot("g:"), (dev / "sr10").string());
  // A simulated drive has no device node, so its name only begins with "simulated drive ".
  EXPECT_EQ(platform::DevicePathOfRoot("H:\\").rfind("simulated drive ", 0), 0u);
  EXPECT_EQ(platform::DevicePathOfRoot("I:\\"), "");
  EXPECT_EQ(platform::DevicePathOfRoot("C:\\"), "");

  platform::Handle h = platform::CreateFile("\\\\.\\D:");
  ASSERT_NE(h, platform::kInvalidHandle);
  // This block passes the format checks, so the failure below comes from D: being a plain file
  // (sr0) rather than a bad parameter.
  platform::ScsiPassThroughDirectRequest r{};
  platform::PutLe16(r.block, 44);
  r.block[6] = 12;
  r.block[8] = 2;
  uint32_t returned;
  EXPECT_FALSE(platform::DeviceIoControl(h, platform::IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r,
                                         &r, sizeof r, &returned));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_FUNCTION);  // not an SG device
  platform::CloseHandle(h);

  // F: is sr5, whose link points at nothing, so opening it reports not found.
  EXPECT_EQ(platform::CreateFile("\\\\.\\F:"), platform::kInvalidHandle);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);

  std::filesystem::remove_all(dev);
  // With the device folder gone, the simulated drive moves to D:, giving 9 bytes.
  EXPECT_EQ(DriveStrings(), std::string("C:\\\0D:\\\0\0", 9));
}

TEST(Modules, LoadLibraryRefusesPathsAndFindsNothingElse) {
  // The empty name, names with either kind of slash, and unknown names are all refused with
  // ERROR_MOD_NOT_FOUND.
  for (const char* name : {"", "../WNASPI32", "/tmp/x", "a\\b", "NO_SUCH_MODULE"}) {
    EXPECT_EQ(platform::LoadLibrary(name), nullptr) << name;
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_MOD_NOT_FOUND);
  }
  platform::ModuleHandle m = platform::LoadLibrary("wnaspi32.dll");  // any case, .dll dropped
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(platform::GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_PROC_NOT_FOUND);
  // The module found exports SendASPI32Command.
  EXPECT_NE(platform::GetProcAddress(m, "SendASPI32Command"), nullptr);
  EXPECT_TRUE(platform::FreeLibrary(m));
}

TEST(Events, WaitsInRealTime) {
  platform::Handle e = platform::CreateEvent(true, false);
  ASSERT_NE(e, platform::kInvalidHandle);
  EXPECT_EQ(platform::WaitForSingleObject(e, 0), platform::WAIT_TIMEOUT);
  EXPECT_TRUE(platform::SetEvent(e));
  EXPECT_EQ(platform::WaitForSingleObject(e, 0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::WaitForSingleObject(e, 0), platform::WAIT_OBJECT_0);  // manual reset
  EXPECT_TRUE(platform::ResetEvent(e));
  EXPECT_EQ(platform::WaitForSingleObject(e, 0), platform::WAIT_TIMEOUT);
  platform::Handle a = platform::CreateEvent(false, true);
  EXPECT_EQ(platform::WaitForSingleObject(a, 0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::WaitForSingleObject(a, 0), platform::WAIT_TIMEOUT);  // auto reset
  platform::CloseHandle(e);
  platform::CloseHandle(a);
  // A wait on a closed event reports WAIT_FAILED, not a timeout.
  EXPECT_EQ(platform::WaitForSingleObject(e, 0), platform::WAIT_FAILED);
}

TEST_F(SimWorld, SimulatedWaitWithNothingInFlightMovesTheClockToTheDeadline) {
  platform::Handle e = platform::CreateEvent(true, false);
  const double before = Now();
  // With no command in flight, the 2500 ms wait advances Now(), counted in seconds, by exactly
  // 2.5.
  EXPECT_EQ(platform::WaitForSingleObject(e, 2500), platform::WAIT_TIMEOUT);
  EXPECT_NEAR(Now() - before, 2.5, 0.001);
  platform::CloseHandle(e);
}

// Whether the drives offered are simulated ones alone, which decides the program's clock.
TEST_F(SimWorld, OnlySimulatedDrivesWhenNoMachineDriveIsSeen) {
  // With no drive at all the answer is false, so "only simulated" needs at least one simulated
  // drive and no machine drive.
  EXPECT_FALSE(simdrive::OnlySimulatedDrives()) << "no drive at all";
  Add();
  EXPECT_TRUE(simdrive::OnlySimulatedDrives());
  const std::filesystem::path dev = emptyDir_ / "dev";
  std::filesystem::create_directories(dev);
  std::ofstream(dev / "sr0") << "";
  platform::SetDeviceFoldersForTesting(dev.string(), emptyDir_.string());
  EXPECT_FALSE(simdrive::OnlySimulatedDrives()) << "a machine drive beside it";
  simdrive::RemoveAllDrives();
  EXPECT_FALSE(simdrive::OnlySimulatedDrives()) << "a machine drive alone";
}

// The interactive program on simulated drives: the clock runs with the real one and jumps
// ahead by the modelled waits. A drive made on the real clock (its disc loaded then)
// must be ready on it at once, and a wait must not take real time.
TEST_F(SimWorld, ClockFollowingTheRealClockMovesWithItAndJumpsByTheWaits) {
  // The drive is added while simulated time is off, so its disc is loaded at a real-clock instant.
  platform::UseSimulatedTime(false);
  Add("dvd-writer", "dvdplusr-disc");
  const auto realNow = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const int64_t realBefore = realNow();
  platform::UseSimulatedTime(true, /*followRealClock=*/true);
  ASSERT_TRUE(platform::SimulatedTimeActive());
  // In this mode SimulatedNow counts nanoseconds, the unit of realBefore.
  EXPECT_GE(platform::SimulatedNow(), realBefore) << "never earlier than the real clock was";

  const auto device = OpenFirstSimulatedDrive();
  ASSERT_TRUE(device);
  // A TEST UNIT READY is the zero opcode with no data.
  const uint8_t testUnitReady[12] = {0x00};
  EXPECT_TRUE(device->SendCdb(testUnitReady, kDataIn, 0)) << "ready: its disc was loaded before";

  // A modelled wait moves the clock without waiting.
  const int64_t clockBefore = platform::SimulatedNow();
  const int64_t wallBefore = realNow();
  platform::Sleep(5000);
  // Sleep(5000) is in milliseconds, so the clock must gain at least 5,000,000,000 ns while less
  // than one real second passes.
  EXPECT_GE(platform::SimulatedNow() - clockBefore, 5'000'000'000);
  EXPECT_LT(realNow() - wallBefore, 1'000'000'000);

  // Real time moves it too, and the counter reads the same clock.
  const int64_t clockThen = platform::SimulatedNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int64_t ticks = 0;
  ASSERT_TRUE(platform::QueryPerformanceCounter(&ticks));
  // A real 20 ms sleep must show as at least 20,000,000 ticks, so QueryPerformanceCounter counts
  // the same nanoseconds.
  EXPECT_GE(ticks - clockThen, 20'000'000);

  // Back to the modelled clock alone: it starts over at one second and moves only by waits.
  platform::UseSimulatedTime(true);
  // kCounterFrequency is one second in ticks.
  EXPECT_EQ(platform::SimulatedNow(), platform::kCounterFrequency);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A real 5 ms sleep leaves the clock unchanged, because the modelled clock moves only by waits.
  EXPECT_EQ(platform::SimulatedNow(), platform::kCounterFrequency);
}

}  // namespace
