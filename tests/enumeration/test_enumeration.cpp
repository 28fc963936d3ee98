// Finding, ordering, identifying and selecting the drives, over both transports, against
// simulated drives on the simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"
#include "simdrive/Handlers.h"

namespace {

using simdrive::Reply;

const char* ModeName(TransportMode m) { return m == kTransportAspi ? "Aspi" : "Spti"; }

// MODE SENSE(10) with the capabilities page (2Ah) built from the drive profile's
// caps_read / caps_write keys (page bytes 2 and 3), so that each drive of a test can have
// its own; a drive without them rejects the command.
Reply CapabilitiesPage(simdrive::SimDrive& drive, const simdrive::CommandContext& c) {
  const simdrive::Profile& p = drive.DriveProfile();
  if ((c.cdb[2] & 0x3F) != 0x2A || !p.Has("caps_read")) return Reply::Check(5, 0x24, 0);
  uint8_t reply[42] = {};
  reply[1] = sizeof reply - 2;  // mode data length
  reply[8] = 0x2A;              // page code
  reply[9] = sizeof reply - 10;  // page length
  reply[10] = static_cast<uint8_t>(p.GetInt("caps_read", 0));
  reply[11] = static_cast<uint8_t>(p.GetInt("caps_write", 0));
  const uint32_t n = std::min<uint32_t>(sizeof reply, c.data ? c.length : 0);
  if (n > 0) std::memcpy(c.data, reply, n);
  return Reply::Good(n);
}

// A drive without GET CONFIGURATION: the drive kind then comes from the page above.
Reply NoConfiguration(simdrive::SimDrive&, const simdrive::CommandContext&) {
  return Reply::Check(5, 0x20, 0);  // invalid command operation code
}

size_t CountOpcode(const simdrive::SimDrive& drive, uint8_t opcode) {
  size_t n = 0;
  for (const simdrive::LogEntry& e : drive.Log()) n += e.cdb[0] == opcode;
  return n;
}

std::string Trim(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Enumeration : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    for (uint8_t op : {0x5A, 0x46}) {
      const simdrive::HandlerRow* row = simdrive::FindHandler(op);
      saved_.push_back(row ? *row : simdrive::HandlerRow{op, nullptr, false});
    }
    simdrive::SetHandler({0x5A, CapabilitiesPage, true});  // MODE SENSE(10)
    simdrive::SetHandler({0x46, NoConfiguration, true});   // GET CONFIGURATION
  }
  void TearDown() override {
    for (const simdrive::HandlerRow& row : saved_) simdrive::SetHandler(row);
    using Silence = void (*)(int);
    if (aspiModule_) {
      if (auto silence = reinterpret_cast<Silence>(
              platform::GetProcAddress(aspiModule_, "WnaspiSilenceAdaptersForTesting")))
        silence(-1);
      platform::FreeLibrary(aspiModule_);
    }
    SimWorld::TearDown();
  }

  // A CD-RW writer by default; keys override or add profile values.
  static std::shared_ptr<simdrive::SimDrive> Drive(const std::string& product,
                                                   const std::map<std::string, std::string>& keys = {}) {
    simdrive::Profile drive, disc;
    drive.Set("vendor", "BRIVSIM");
    drive.Set("product", product);
    drive.Set("revision", "1.0");
    drive.Set("caps_read", "0x07");   // CD-R, CD-RW read
    drive.Set("caps_write", "0x03");  // CD-R, CD-RW write
    for (const auto& [k, v] : keys) drive.Set(k, v);
    disc.Set("present", "0");
    return simdrive::AddDrive(drive, disc);
  }

  static std::unique_ptr<AtapiDevice> Build(TransportMode mode) {
    auto device = std::make_unique<AtapiDevice>(mode);
    EXPECT_EQ(device->useAspi, mode == kTransportAspi ? 1 : 0) << "transport not as asked";
    return device;
  }

  // The products of the present entries, in table order.
  static std::vector<std::string> Products(const AtapiDevice& device) {
    std::vector<std::string> products;
    for (const DriveEntry& e : device.drives)
      if (e.present) products.push_back(Trim(e.product));
    return products;
  }

  // Tells the ASPI manager that from this adapter on no host-adapter inquiry is answered.
  void SilenceAdaptersFrom(int adapter) {
    if (!aspiModule_) aspiModule_ = platform::LoadLibrary(aspi::kModuleName);
    ASSERT_NE(aspiModule_, nullptr);
    auto silence = reinterpret_cast<void (*)(int)>(
        platform::GetProcAddress(aspiModule_, "WnaspiSilenceAdaptersForTesting"));
    ASSERT_NE(silence, nullptr);
    silence(adapter);
  }

 private:
  std::vector<simdrive::HandlerRow> saved_;
  platform::ModuleHandle aspiModule_ = nullptr;
};

class BothTransports : public Enumeration, public ::testing::WithParamInterface<TransportMode> {};

INSTANTIATE_TEST_SUITE_P(Enumeration, BothTransports,
                         ::testing::Values(kTransportSpti, kTransportAspi),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

// ---------------------------------------------------------------------------------------
// A fresh drive object fills a sorted, identified table

struct Expected {
  const char* product;
  const char* root;  // under SPTI
  uint8_t target;
  uint8_t kind;
  uint8_t cdrWriter;
};

struct TableCase {
  const char* name;
  TransportMode mode;
  int drives;  // the first n of the three drives below
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class FreshTable : public Enumeration, public ::testing::WithParamInterface<TableCase> {};

INSTANTIATE_TEST_SUITE_P(
    ZeroOneThree, FreshTable,
    ::testing::Values(TableCase{"no_drive_spti", kTransportSpti, 0},
                      TableCase{"no_drive_aspi", kTransportAspi, 0},
                      TableCase{"one_drive_spti", kTransportSpti, 1},
                      TableCase{"one_drive_aspi", kTransportAspi, 1},
                      TableCase{"three_drives_spti", kTransportSpti, 3},
                      TableCase{"three_drives_aspi", kTransportAspi, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FreshTable, IsSortedAndIdentified) {
  const TableCase& c = GetParam();
  // Added in this order (roots D:, E:, F:) but addressed the other way round.
  const std::vector<std::shared_ptr<simdrive::SimDrive>> added = [&] {
    std::vector<std::shared_ptr<simdrive::SimDrive>> v;
    if (c.drives > 0) v.push_back(Drive("DVD READER", {{"target", "2"}, {"caps_read", "0x08"}, {"caps_write", "0"}}));
    if (c.drives > 1) v.push_back(Drive("CD WRITER", {{"target", "0"}}));
    if (c.drives > 1) v.push_back(Drive("BIG WRITER", {{"target", "1"}, {"caps_read", "0x3F"}, {"caps_write", "0x37"}}));
    return v;
  }();
  const Expected cdWriter{"CD WRITER", "E:\\", 0, 3, 1};     // CD-RW drive
  const Expected bigWriter{"BIG WRITER", "F:\\", 1, 12, 1};  // writes DVD-RAM and all below
  const Expected dvdReader{"DVD READER", "D:\\", 2, 2, 0};   // DVD-ROM drive
  const std::vector<Expected> expected =
      c.drives == 0   ? std::vector<Expected>{}
      : c.drives == 1 ? std::vector<Expected>{dvdReader}
                      : std::vector<Expected>{cdWriter, bigWriter, dvdReader};

  auto device = std::make_unique<AtapiDevice>(c.mode);
  ASSERT_EQ(device->DriveCount(), expected.size());
  if (c.drives > 0) {
    EXPECT_EQ(device->useAspi, c.mode == kTransportAspi ? 1 : 0);
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].product);
    const DriveEntry* e = device->DriveEntryAt(static_cast<uint32_t>(i));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->vendor, "BRIVSIM ");
    EXPECT_EQ(Trim(e->product), expected[i].product);
    EXPECT_STREQ(e->revision, "1.0 ");
    char idText[32] = {};
    std::snprintf(idText, sizeof idText, "BRIVSIM %-16s", expected[i].product);
    EXPECT_EQ(std::memcmp(e->idText, idText, sizeof idText), 0) << std::string(e->idText, 32);
    EXPECT_EQ(e->kind, expected[i].kind);
    EXPECT_EQ(e->kindName, AtapiDevice::DriveKindName(expected[i].kind));
    EXPECT_EQ(e->cdrWriter, expected[i].cdrWriter);
    EXPECT_EQ(e->viaAspi, c.mode == kTransportAspi ? 1 : 0);
    EXPECT_EQ(e->port, 0);
    EXPECT_EQ(e->target, expected[i].target);
    EXPECT_EQ(e->lun, 0);
    if (c.mode == kTransportSpti) {
      EXPECT_STREQ(e->rootPath, expected[i].root);
      EXPECT_EQ(e->storageDescriptor[28], platform::kBusTypeAtapi);  // bus type
    } else {
      EXPECT_STREQ(e->rootPath, "");
      EXPECT_EQ(e->storageDescriptor[28], 0);
    }
  }
  EXPECT_EQ(device->DriveEntryAt(static_cast<uint32_t>(expected.size())), nullptr);
  // Nothing is left open, and each drive was asked once who it is.
  EXPECT_EQ(device->hDevice, platform::kInvalidHandle);
  EXPECT_EQ(device->curPort, -1);
  EXPECT_EQ(device->curTarget, -1);
  for (const auto& d : added) EXPECT_EQ(CountOpcode(*d, 0x12), 1u);
}

// ---------------------------------------------------------------------------------------
// Addresses: failures, empty answers, closed devices, other device types

struct AddressCase {
  TransportMode mode;
  std::vector<std::string> products;  // in table order
  std::vector<int16_t> ports;
};

TEST_F(Enumeration, AddresslessDrivesGetConsecutivePortsAboveTheHighest) {
  Drive("PORT2", {{"port", "2"}, {"target", "0"}});      // D:
  Drive("NOADDR1", {{"address", "none"}});               // E:
  Drive("PORT0", {{"port", "0"}, {"target", "1"}});      // F:
  Drive("ZEROLEN", {{"address", "zero-length"}});        // G:
  Drive("DENIED", {{"open", "denied"}});                 // H:
  Drive("NOADDR2", {{"address", "none"}});               // I:
  Drive("DISK", {{"device_type", "0"}});                 // J: not a CD/DVD device

  const AddressCase cases[] = {
      // Under SPTI a failed query is listed (renumbered in root order), an empty answer and
      // a device that does not open are not.
      {kTransportSpti, {"PORT0", "PORT2", "NOADDR1", "NOADDR2"}, {0, 2, 3, 4}},
      // The ASPI manager serves what it can open: addressless drives on an adapter of their
      // own, the empty answer at its place in the list (port 0, target 3).
      {kTransportAspi, {"PORT0", "ZEROLEN", "PORT2", "NOADDR1", "NOADDR2"}, {0, 0, 2, 3, 3}},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(ModeName(c.mode));
    auto device = Build(c.mode);
    EXPECT_EQ(Products(*device), c.products);
    ASSERT_EQ(device->DriveCount(), c.products.size());
    for (size_t i = 0; i < c.ports.size(); ++i) EXPECT_EQ(device->drives[i].port, c.ports[i]) << i;
  }
}

TEST_F(Enumeration, SptiRootsKeepTheirLettersAfterRenumbering) {
  Drive("NOADDR", {{"address", "none"}});  // D:, the first CD root of the list
  Drive("ADDR", {{"port", "5"}});          // E:
  auto device = Build(kTransportSpti);
  ASSERT_EQ(device->DriveCount(), 2);
  EXPECT_STREQ(device->drives[0].rootPath, "E:\\");
  EXPECT_EQ(device->drives[0].port, 5);
  EXPECT_STREQ(device->drives[1].rootPath, "D:\\");
  EXPECT_EQ(device->drives[1].port, 6);
  EXPECT_EQ(Trim(device->drives[1].product), "NOADDR");  // identified like any other
}

// ---------------------------------------------------------------------------------------
// Order

TEST_P(BothTransports, PortSixteenAndAboveIsKeptAndSortsLast) {
  Drive("HIGH", {{"port", "16"}, {"target", "0"}});
  Drive("LOW", {{"port", "15"}, {"target", "15"}, {"lun", "7"}});
  Drive("FIRST", {{"port", "0"}, {"target", "3"}});
  auto device = Build(GetParam());
  EXPECT_EQ(Products(*device), (std::vector<std::string>{"FIRST", "LOW", "HIGH"}));
  EXPECT_EQ(device->drives[2].port, 16);
}

TEST_F(Enumeration, EqualAddressesKeepTheirRootOrder) {
  // Two drives that report the same address (only SPTI can list both).
  Drive("TWIN A", {{"port", "1"}, {"target", "0"}});
  Drive("OTHER", {{"port", "0"}, {"target", "4"}});
  Drive("TWIN B", {{"port", "1"}, {"target", "0"}});
  auto device = Build(kTransportSpti);
  EXPECT_EQ(Products(*device), (std::vector<std::string>{"OTHER", "TWIN A", "TWIN B"}));
  EXPECT_STREQ(device->drives[1].rootPath, "D:\\");
  EXPECT_STREQ(device->drives[2].rootPath, "F:\\");
}

TEST_F(Enumeration, SortDrivesPacksStablyByAddress) {
  AtapiDevice device(kTransportSpti);  // no drives
  struct Row {
    uint8_t present;
    int16_t port, path, target, lun;
    const char* product;
  };
  const Row rows[] = {
      {1, 16, 0, 0, 0, "P16"},     // 65536: above every key of ports 0-15
      {0, 0, 0, 0, 0, "GHOST"},    // absent: ends up behind, zero-filled
      {1, 1, 0, 2, 0, "EQUAL1"},
      {1, 15, 15, 15, 15, "P15"},  // 65535
      {1, 0, 1, 0, 0, "PATH1"},    // 256
      {1, 1, 0, 2, 0, "EQUAL2"},   // same key as EQUAL1, later index
      {0, 0, 0, 0, 0, "GHOST2"},
      {1, 0, 0, 15, 1, "T15"},     // 241
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    DriveEntry& e = device.drives[i];
    e.present = rows[i].present;
    e.port = rows[i].port;
    e.path = rows[i].path;
    e.target = rows[i].target;
    e.lun = rows[i].lun;
    std::strcpy(e.product, rows[i].product);
  }
  device.SortDrives();
  EXPECT_EQ(Products(device),
            (std::vector<std::string>{"T15", "PATH1", "EQUAL1", "EQUAL2", "P15", "P16"}));
  const DriveEntry zero{};
  for (int i = 6; i < AtapiDevice::kMaxDrives; ++i)
    EXPECT_EQ(std::memcmp(&device.drives[i], &zero, sizeof zero), 0) << "entry " << i;
}

// ---------------------------------------------------------------------------------------
// Selection

TEST_P(BothTransports, SelectingAnAbsentIndexChangesNothing) {
  Drive("ONE");
  Drive("TWO");
  auto device = Build(GetParam());
  ASSERT_EQ(device->DriveCount(), 2);
  ASSERT_TRUE(device->SelectDrive(1));
  const int16_t index = device->currentIndex, port = device->curPort, target = device->curTarget;
  const platform::Handle handle = device->hDevice;
  for (int16_t n : {int16_t{2}, int16_t{15}, int16_t{16}, int16_t{-1}, int16_t{-32768}, int16_t{300}}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(device->SelectDrive(n));
    EXPECT_EQ(device->currentIndex, index);
    EXPECT_EQ(device->curPort, port);
    EXPECT_EQ(device->curTarget, target);
    EXPECT_EQ(device->hDevice, handle);
    EXPECT_EQ(Trim(device->Product()), "TWO");
  }
  // The selected drive still answers: no disc in the closed tray.
  EXPECT_FALSE(device->TestUnitReady());
  EXPECT_EQ(device->LastStatus()->outcome, kOutcomeCheckCondition);
  EXPECT_TRUE(device->SenseIs(2, 0x3A, 1));
}

// ---------------------------------------------------------------------------------------
// The shared INQUIRY budget

TEST_P(BothTransports, InquiryBudgetIsSharedAndRunsOut) {
  auto slow = Drive("SLOW", {{"target", "0"}});
  auto dead = Drive("DEAD", {{"target", "1"}});
  auto late = Drive("LATE", {{"target", "2"}, {"caps_write", "0"}});
  simdrive::Fault twice;
  twice.opcode = 0x12;
  twice.sense = {5, 0x24, 0};
  twice.times = 2;
  slow->InjectFault(twice);
  simdrive::Fault always = twice;
  always.times = -1;
  dead->InjectFault(always);

  auto device = Build(GetParam());
  ASSERT_EQ(device->DriveCount(), 3);
  EXPECT_EQ(CountOpcode(*slow, 0x12), 3u);
  EXPECT_EQ(CountOpcode(*dead, 0x12), AtapiDevice::kInquiryBudget - 3u);
  EXPECT_EQ(CountOpcode(*late, 0x12), 0u);  // nothing left for it

  EXPECT_EQ(Trim(device->drives[0].product), "SLOW");
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    const DriveEntry& e = device->drives[i];
    EXPECT_STREQ(e.vendor, "");
    EXPECT_STREQ(e.product, "");
    EXPECT_STREQ(e.revision, "");
    EXPECT_EQ(std::count(e.idText, e.idText + 32, '\0'), 32);
    EXPECT_EQ(e.present, 1);  // still listed
  }
  // The rest of the identification still happens.
  EXPECT_EQ(device->drives[1].kind, 3);
  EXPECT_EQ(device->drives[1].cdrWriter, 1);
  EXPECT_EQ(device->drives[2].kind, 1);
  EXPECT_EQ(device->drives[2].cdrWriter, 0);
}

// An INQUIRY that succeeds with neither vendor nor product is no identification.
Reply BlankInquiry(simdrive::SimDrive&, const simdrive::CommandContext& c) {
  uint8_t reply[36] = {0x05, 0x80, 0x00, 0x02, 31};
  const uint32_t n = std::min<uint32_t>(sizeof reply, c.data ? c.length : 0);
  if (n > 0) std::memcpy(c.data, reply, n);
  return Reply::Good(n);
}

TEST_F(Enumeration, AnswerWithoutVendorOrProductIsNotAnIdentification) {
  Drive("NAMELESS");
  auto device = Build(kTransportSpti);
  ASSERT_TRUE(device->SelectDrive(0));
  const simdrive::HandlerRow* inquiry = simdrive::FindHandler(0x12);
  ASSERT_NE(inquiry, nullptr);
  const simdrive::HandlerRow real = *inquiry;
  simdrive::SetHandler({0x12, BlankInquiry, false});
  EXPECT_FALSE(device->ReadInquiryIds());
  EXPECT_STREQ(device->Vendor(), "");  // cleared, and nothing of the earlier reply stays
  EXPECT_STREQ(device->Product(), "");
  simdrive::SetHandler(real);
  EXPECT_TRUE(device->ReadInquiryIds());
  EXPECT_EQ(Trim(device->Product()), "NAMELESS");
}

// ---------------------------------------------------------------------------------------
// More than 16 drives: the table takes 16 and leaves the rest out

TEST_P(BothTransports, SeventeenthDriveIsLeftOut) {
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "DRIVE%02d", i);
    names.push_back(name);
    Drive(name);  // port 0, target i
  }
  // The 17th root; under ASPI on an adapter of its own, behind the full first one.
  auto extra = Drive("EXTRA", {{"port", "1"}, {"target", "0"}});

  auto device = Build(GetParam());
  ASSERT_EQ(device->DriveCount(), AtapiDevice::kMaxDrives);
  EXPECT_EQ(Products(*device), names);
  EXPECT_EQ(extra->CommandCount(), 0u);
  // The fields behind the table are untouched.
  EXPECT_EQ(device->timeoutSeconds, 300.0f);
  EXPECT_EQ(device->curPort, -1);
  EXPECT_EQ(device->curTarget, -1);
}

TEST_F(Enumeration, DriveThatDoesNotOpenTakesNoPlace) {
  Drive("CLOSED", {{"open", "denied"}});  // D:
  for (int i = 0; i < 16; ++i) Drive("OPEN" + std::to_string(i));
  auto device = Build(kTransportSpti);
  ASSERT_EQ(device->DriveCount(), AtapiDevice::kMaxDrives);
  const std::vector<std::string> products = Products(*device);
  EXPECT_EQ(std::count(products.begin(), products.end(), "CLOSED"), 0);
  EXPECT_EQ(products.back(), "OPEN15");
}

// Whichever transport lists the drives, the ones that do not open are remembered with
// the reason, so that the window can say why a drive is missing.
TEST_P(BothTransports, DrivesThatDoNotOpenAreRememberedWithTheReason) {
  Drive("OPEN");                            // D:
  Drive("DENIED", {{"open", "denied"}});    // E:
  Drive("ALSO OPEN");                       // F:
  Drive("DISK", {{"device_type", "0"}});    // G:, not a CD/DVD device
  auto device = Build(GetParam());
  EXPECT_EQ(Products(*device), (std::vector<std::string>{"OPEN", "ALSO OPEN"}));
  ASSERT_EQ(device->OpenFailures().size(), 1u);
  const OpenFailure& f = device->OpenFailures()[0];
  EXPECT_EQ(f.root, "E:\\");
  EXPECT_EQ(f.device, platform::DevicePathOfRoot("E:\\"));
  EXPECT_EQ(f.device.rfind("simulated drive ", 0), 0u) << f.device;
  EXPECT_EQ(f.error, platform::ERROR_ACCESS_DENIED);

  // A fresh list forgets the failures of the last one.
  simdrive::RemoveAllDrives();
  Drive("OPEN");
  device->RefreshDriveList();
  EXPECT_TRUE(device->OpenFailures().empty());
}

// ---------------------------------------------------------------------------------------
// ASPI only: adapters that stop answering, a manager that is not there

TEST_F(Enumeration, AdapterThatStopsAnsweringEndsTheWalk) {
  Drive("ON0", {{"port", "0"}});
  Drive("ON1", {{"port", "1"}});
  Drive("ON2", {{"port", "2"}});
  struct Case {
    int silentFrom;
    std::vector<std::string> products;
  };
  const Case cases[] = {
      {2, {"ON0", "ON1"}},
      {1, {"ON0"}},
      {0, {}},  // not even the first inquiry is answered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.silentFrom);
    SilenceAdaptersFrom(-1);
    auto device = Build(kTransportAspi);  // the manager answers while it is checked
    SilenceAdaptersFrom(c.silentFrom);
    device->RefreshDriveList();
    EXPECT_EQ(Products(*device), c.products);
    EXPECT_EQ(device->DriveCount(), c.products.size());
  }
}

TEST_F(Enumeration, WithoutTheManagerNoEntryPointIsCalledAndTheTableIsEmpty) {
  auto drive = Drive("ANY");
  auto device = Build(kTransportAspi);
  ASSERT_EQ(device->DriveCount(), 1);
  device->UnloadAspi();  // as after a failed load on a system that only has ASPI
  drive->ClearLog();
  device->RefreshDriveList();
  EXPECT_EQ(device->DriveCount(), 0);
  EXPECT_EQ(device->DriveEntryAt(0), nullptr);
  EXPECT_FALSE(device->SelectDrive(0));
  EXPECT_TRUE(drive->Log().empty());
}

}  // namespace
