/*
 * Pins how a machine is identified: which hardware ids are usable, how they become sixteen-digit
 * device ids, and how a fingerprint of several hashes is gathered. The hardware id reader, the
 * store and the fingerprint sources are passed in as lambdas or in-memory objects, so a test
 * chooses what the machine appears to say. Several tests run a table of rows in which a missing
 * optional means "nothing there", as opposed to an empty text. The expected hashes are written out
 * literally, so a changed key or normalisation shows up as a failure. Where a source may fail, the
 * log is captured and compared line by line.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "device/device_fingerprint.h"
#include "device/device_id.h"
#include "device/device_identity_provider.h"
#include "store/key_value_store.h"
#include "store/protected_file_store.h"
#include "store/store_exception.h"
#include "store/store_key.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

// Collects log lines for the lifetime of the object.
class LogCapture {
 public:
  // The sink captures this object, so the object must stay where it was built. Members are
  // initialised in declaration order: lines exists before the sink is installed, even though the
  // initialiser names previous_ alone.
  LogCapture() : previous_(setLogSink([this](std::string_view line) { lines.emplace_back(line); })) {}
  // Runs before the members are destroyed, so the old sink is back while lines still exists and no
  // late log line can reach a dead vector.
  ~LogCapture() { setLogSink(std::move(previous_)); }
  std::vector<std::string> lines;

 private:
  LogSink previous_;
};

// Accepts the canonical form alone: sixteen digits, upper case, no separators. The display form
// "0123-4567-89AB-CDEF" has 19 characters and fails at the length check.
bool isDeviceIdValue(const std::string& value) {
  if (value.size() != 16) return false;
  for (char c : value) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(HardwareId, UsableOnlyWhenItTellsMachinesApart) {
  struct Row {
    // Nothing and an empty text are separate inputs, and both must be refused.
    std::optional<std::string_view> text;
    bool usable;
  };
  // The rows show the steps behind the verdict. Surrounding blanks go first: the last row keeps
  // just "ab", two characters, which is too short. Dashes do not count as variety, so "1111-1111"
  // is as useless as "11111111". Placeholders match whatever their case, with blanks or a line
  // break around them. The smallest text that passes has eight characters and two different ones.
  const Row rows[] = {
      {std::nullopt, false},
      {"", false},
      {"1234567", false},  // 7 characters
      {"12121212", true},  // 8 characters, two distinct
      {"11111111", false},
      {"1111-1111", false},  // one distinct character once the "-" are gone
      {"00000000000000000000000000000000", false},
      {"00000000-0000-0000-0000-000000000000", false},
      {"  unknown  ", false},
      {"UNKNOWN", false},
      {"Null\n", false},
      {"NONE    ", false},
      {"Default String", false},
      {"To Be Filled By O.E.M.", false},
      {"Not Specified", false},
      {"9774D56D682E549C", false},
      // Left in /etc/machine-id by systemd before the first boot completes.
      {"uninitialized\n", false},
      {" UNINITIALIZED ", false},
      {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", true},
      {"4C4C4544-0042-3510-8052-B4C04F4D4D32", true},
      {"       ab       ", false},  // blanks do not count
  };
  for (const Row& row : rows) {
    // The label keeps the row without a text apart from the row with an empty one in a failure
    // message.
    SCOPED_TRACE(row.text.value_or("(nothing)"));
    EXPECT_EQ(HardwareId::isUsable(row.text), row.usable);
  }
}

TEST(DeviceId, ParsesDisplayedAndTypedForms) {
  struct Row {
    std::string_view text;
    std::optional<std::string> value;
  };
  // Blanks, tabs, dashes and lower case are accepted on input, since people type ids by hand; the
  // value comes out the same. Exactly sixteen digits must remain: 15 and 17 are both refused, not
  // padded or cut. In UTF-8 the accented letter takes two bytes, neither of which is a hexadecimal
  // digit.
  const Row rows[] = {
      {"0123456789ABCDEF", "0123456789ABCDEF"},
      {"0123-4567-89AB-CDEF", "0123456789ABCDEF"},
      {" 0123-4567-89ab-cdef\n", "0123456789ABCDEF"},
      {"01 23 45 67\t89 ab cd ef", "0123456789ABCDEF"},
      {"0123456789ABCDE", std::nullopt},    // 15 digits
      {"0123456789ABCDEF0", std::nullopt},  // 17 digits
      {"0123456789ABCDEG", std::nullopt},   // a letter beyond F
      {"0123456789ABCDÉF", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<DeviceId> id = DeviceId::tryParse(row.text);
    // Fatal on purpose: once both sides agree, a parsed id guarantees that row.value can be
    // dereferenced below.
    ASSERT_EQ(id.has_value(), row.value.has_value());
    if (id) {
      EXPECT_EQ(id->value(), *row.value);
    }
  }
  // Display puts a dash after each group of four. Parsing what was displayed must give back an
  // equal id, even when the first input was lower case.
  EXPECT_EQ(DeviceId::tryParse("0123456789ABCDEF")->display(), "0123-4567-89AB-CDEF");
  EXPECT_EQ(DeviceId::tryParse("ABCDEF0123456789")->display(), "ABCD-EF01-2345-6789");
  EXPECT_EQ(DeviceId::tryParse(DeviceId::tryParse("abcdef0123456789")->display()),
            DeviceId::tryParse("ABCDEF0123456789"));
}

TEST(DeviceId, DerivedFromTheMachineByAPinnedKeyedHash) {
  // These vectors pin the derivation key: changing it would change the id of
  // every installation.
  struct Row {
    std::string_view hardwareId;
    std::string_view value;
  };
  // The first two rows differ in case and surrounding blanks yet share one value, so the text is
  // normalised before it is hashed. Without that, a trailing line break in the id file would give
  // the same machine another id.
  const Row rows[] = {
      {"0123456789abcdef0123456789abcdef", "74AAEEECADDF6EEB"},
      {"  0123456789ABCDEF0123456789ABCDEF\n", "74AAEEECADDF6EEB"},
      {"12121212", "9C598951DA14A2FE"},
      {"4C4C4544-0042-3510-8052-B4C04F4D4D32", "1B9F05499887106E"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hardwareId);
    EXPECT_EQ(DeviceId::fromHardwareId(row.hardwareId).value(), row.value);
  }
  // A placeholder must throw instead of being hashed, because every machine reporting it would get
  // the same id. The exception carries the argument name and the offending value; any other
  // exception type leaves the test and fails it.
  try {
    DeviceId::fromHardwareId("uninitialized");
    ADD_FAILURE() << "accepted a placeholder";
  } catch (const HardwareIdException& e) {
    EXPECT_EQ(std::string(e.what()), "No identifica a un dispositivo");
    EXPECT_EQ(e.argumentName(), "hardwareId");
    EXPECT_EQ(e.value(), "uninitialized");
  }
}

// Fifty ids make 1225 pairs among 2^64 possible values, so a repeat points to a broken generator,
// not to bad luck. The set reports a repeat through the false in insert's result.
TEST(DeviceId, GeneratedIdsAreRandomSixteenDigits) {
  std::unordered_set<DeviceId> seen;
  for (int i = 0; i < 50; ++i) {
    const DeviceId id = DeviceId::generate();
    EXPECT_TRUE(isDeviceIdValue(id.value())) << id.value();
    EXPECT_TRUE(seen.insert(id).second);
  }
}

// Order of preference: a usable hardware id, then a readable stored id, then a new random id that
// is written to the store.
TEST(PlatformDeviceIdentityProvider, ResolvesFromTheMachineOrTheStore) {
  const std::string machine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  struct Row {
    const char* name;
    std::optional<std::string> hardwareId;
    bool readerThrows;
    std::optional<std::string> stored;
    DeviceIdSource source;
    std::optional<std::string> expectedValue;  // nothing: a new random id
    bool storeRewritten;
  };
  // The first row stores a different id to show that the hardware wins and the stored id is
  // neither used nor replaced. Of the rows without a usable hardware id, those whose stored text
  // parses keep it, and those with 15 digits or a "G" get a new id.
  const Row rows[] = {
      {"usable machine id, store untouched", machine, false, "FFFFFFFFFFFFFFFF", DeviceIdSource::hardware,
       DeviceId::fromHardwareId(machine).value(), false},
      {"placeholder machine id, stored id in display form", "Unknown", false, "0123-4567-89ab-cdef",
       DeviceIdSource::generated, "0123456789ABCDEF", false},
      {"systemd placeholder, nothing stored", "uninitialized", false, std::nullopt, DeviceIdSource::generated,
       std::nullopt, true},
      {"no machine id, stored id too short", std::nullopt, false, "0123456789ABCDE", DeviceIdSource::generated,
       std::nullopt, true},
      {"no machine id, stored id not hexadecimal", std::nullopt, false, "0123456789ABCDEG", DeviceIdSource::generated,
       std::nullopt, true},
      {"reader fails", std::nullopt, true, "00112233445566AA", DeviceIdSource::generated, "00112233445566AA", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogCapture log;
    MemoryStore store;
    if (row.stored) store.setString("device_id", *row.stored);
    // The lambda holds row by reference, which works because the provider does not outlive this
    // pass of the loop. Throwing and returning nothing are different outcomes: just the first one
    // is logged.
    PlatformDeviceIdentityProvider provider(store, [&]() -> std::optional<std::string> {
      if (row.readerThrows) throw std::runtime_error("permission denied");
      return row.hardwareId;
    });
    const DeviceIdentity identity = provider.resolve();
    EXPECT_EQ(identity.source, row.source);
    // A generated id lives as long as the store does, so it must not claim to be stable.
    EXPECT_EQ(identity.isStable(), row.source == DeviceIdSource::hardware);
    EXPECT_TRUE(isDeviceIdValue(identity.id.value()));
    // A random id cannot be predicted; for those rows the format check above is all that can be
    // said about the value.
    if (row.expectedValue) {
      EXPECT_EQ(identity.id.value(), *row.expectedValue);
    }
    if (row.storeRewritten) {
      EXPECT_EQ(store.getString("device_id"), identity.id.value());
      // Stable across calls: the second resolution reads the stored id back.
      EXPECT_EQ(provider.resolve(), identity);
    } else {
      // The stored text stays byte for byte as it was, so the display form "0123-4567-89ab-cdef"
      // is read but not rewritten as sixteen plain digits. With nothing stored, a row would expect
      // nothing here.
      EXPECT_EQ(store.getString("device_id"), row.stored);
    }
    // An exception from the reader does not leave resolve(): it becomes one log line and the
    // stored id is used.
    if (row.readerThrows) {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], "[Tavero] No se pudo leer el identificador del dispositivo: permission denied");
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
  }
}

// An id that was not persisted would be a different one at the next start, so resolve() must throw
// and not return it.
TEST(PlatformDeviceIdentityProvider, AStoreThatCannotPersistTheNewIdFailsTheResolution) {
  test::TempDir dir;
  const fs::path folder = dir / "Tavero";
  // The store is built while the folder's path is still free; the file that blocks it is created
  // afterwards, so the failure comes from the write and not from the constructor.
  ProtectedFileStore store(folder / "settings.sealed", generateStoreKey());
  // A regular file where the folder should be: every write fails, even as root.
  std::ofstream(folder) << "x";
  PlatformDeviceIdentityProvider provider(store, [] { return std::optional<std::string>(); });
  try {
    provider.resolve();
    ADD_FAILURE() << "resolved without persisting";
  } catch (const StoreException& e) {
    EXPECT_EQ(e.kind(), StoreException::Kind::writeFailed);
  }
}

TEST(PlatformDeviceIdentityProvider, ReadsTheMachineIdFile) {
  test::TempDir dir;
  std::ofstream(dir / "machine-id") << "3d1219c7c4c5404aaa1f6d2a48adfda4\n";
  // The line break is kept: reading returns the raw text, and trimming is left to the code that
  // judges and hashes it. A missing file is nothing, not an error.
  EXPECT_EQ(PlatformDeviceIdentityProvider::readHardwareIdFile(dir / "machine-id"),
            "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  EXPECT_EQ(PlatformDeviceIdentityProvider::readHardwareIdFile(dir / "missing"), std::nullopt);
}

TEST(DeviceFingerprint, HashesUsableIdentifiersInAFixedOrder) {
  // Pinned: changing the fingerprint key changes every device's fingerprint.
  const std::string id = "0123456789abcdef0123456789abcdef";
  // The machine and dbus hashes come from the same id yet differ, because the name of the source
  // goes into the hash as well.
  const std::string machineHash = "c5651bf888f64d6e9d9b38bc9696ffd68de9189116af0ac961cc877e55854f74";
  const std::string dbusHash = "8efff34ee5d654155b5c2937098d405ae9050bcf1d388136330d52c8c02298e2";
  const std::string dmiHash = "ae53a71424c2e612f39e0e577d966f878dfaa22b688d9b7603565a0aac52b39f";
  EXPECT_EQ(fingerprintHash("linux-machine-id", id), machineHash);
  EXPECT_EQ(fingerprintHash("linux-machine-id", " 0123456789ABCDEF0123456789ABCDEF\n"), machineHash);

  using Files = std::map<std::string, std::string>;
  struct Row {
    const char* name;
    std::optional<std::string> machineId;
    Files files;
    Fingerprint expected;
  };
  // The order is machine id, dbus id, then DMI id. An unusable entry is left out and leaves no
  // gap: in the second row the dbus hash moves up to position 0.
  const Row rows[] = {
      {"all three",
       id,
       Files{{"/var/lib/dbus/machine-id", id},
             {"/sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8052-B4C04F4D4D32"}},
       {machineHash, dbusHash, dmiHash}},
      {"placeholders skipped",
       "uninitialized",
       Files{{"/var/lib/dbus/machine-id", id}, {"/sys/class/dmi/id/product_uuid", "Not Specified"}},
       {dbusHash}},
      {"nothing readable", std::nullopt, Files{}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FingerprintSources sources{[&] { return row.machineId; },
                               [&](const fs::path& path) -> std::optional<std::string> {
                                 // A path that is not in the map plays the part of an unreadable
                                 // file.
                                 auto it = row.files.find(path.string());
                                 if (it == row.files.end()) return std::nullopt;
                                 return it->second;
                               }};
    EXPECT_EQ(collectDeviceFingerprint(sources), row.expected);
  }
}

// Collection runs in order, so the machine id's hash already exists when the file reader throws.
// It must survive, and the failure must cost one log line and no exception.
TEST(DeviceFingerprint, AFailingSourceKeepsTheEntriesFoundBeforeIt) {
  LogCapture log;
  const std::string id = "0123456789abcdef0123456789abcdef";
  FingerprintSources sources{
      [&] { return std::optional<std::string>(id); },
      [](const fs::path&) -> std::optional<std::string> { throw std::runtime_error("bus error"); }};
  const Fingerprint fingerprint = collectDeviceFingerprint(sources);
  ASSERT_EQ(fingerprint.size(), 1u);
  EXPECT_EQ(fingerprint[0], fingerprintHash("linux-machine-id", id));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "[Tavero] No se pudo leer la huella del equipo: bus error");
}

TEST(DeviceFingerprint, ConcurrentCallersShareOneCollection) {
  std::atomic<int> machineReads{0};
  std::atomic<int> fileReads{0};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // Both lambdas refer to the counters and the gate by reference; those are declared first and so
  // outlive the reader.
  DeviceFingerprintReader reader(FingerprintSources{[&] {
                                                      ++machineReads;
                                                      open.wait();  // hold the collection until both callers have asked
                                                      return std::optional<std::string>(
                                                          "0123456789abcdef0123456789abcdef");
                                                    },
                                                    [&](const fs::path&) {
                                                      ++fileReads;
                                                      return std::optional<std::string>();
                                                    }});
  std::shared_future<Fingerprint> first;
  std::shared_future<Fingerprint> second;
  // Both joins return while the gate is still shut, which shows that read() hands out a future
  // without waiting for the collection. The joins also make first and second readable from this
  // thread.
  std::thread a([&] { first = reader.read(); });
  std::thread b([&] { second = reader.read(); });
  a.join();
  b.join();
  // A timeout means the work has started and is unfinished; a deferred future would answer with
  // another status.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "still pending";
  gate.set_value();
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first.get().size(), 1u);
  // A call after the end gets the finished result again, and the counts below stay at one and two.
  EXPECT_EQ(reader.read().get(), first.get());
  EXPECT_EQ(machineReads.load(), 1);
  EXPECT_EQ(fileReads.load(), 2);  // the two files, once each
}

// Trimming keeps the case of the text. A file of blanks, a missing file and a folder all give
// nothing, so callers have a single failure value to handle.
TEST(DeviceFingerprint, ReadsTrimmedFilesAndNothingOnAnyError) {
  test::TempDir dir;
  std::ofstream(dir / "id") << "  4c4c4544-0042-3510-8052-b4c04f4d4d32 \n";
  std::ofstream(dir / "blank") << " \n";
  fs::create_directory(dir / "folder");
  EXPECT_EQ(readTrimmedFile(dir / "id"), "4c4c4544-0042-3510-8052-b4c04f4d4d32");
  EXPECT_EQ(readTrimmedFile(dir / "blank"), std::nullopt);
  EXPECT_EQ(readTrimmedFile(dir / "missing"), std::nullopt);
  EXPECT_EQ(readTrimmedFile(dir / "folder"), std::nullopt);
}

}  // namespace
}  // namespace tavero
