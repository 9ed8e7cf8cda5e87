/*
 * Tests the path of an update from its description to a file on disk: reading a JSON manifest,
 * deciding which release and which minimum version count, and downloading the installer. Parsing
 * only judges the form of a record; the signature is checked in a separate step against a key
 * table and tags, so a record can parse and still fail to verify. Downloads run against a scripted
 * server whose routes misstate lengths, stop early or alter bytes, and each failure must be named
 * and leave no file. The helpers at the top build well-formed records, signed or not, which the
 * tables then change one detail at a time.
 */
#include "update/update_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "support/engine_site.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "support/test_signer.h"
#include "util/digest.h"

namespace tavero {
namespace {

using test::Route;
using test::ScriptedHttpServer;
using test::TempDir;
using test::TestSigner;
using test::testTags;

// Has the right form for a hash, which is all that parsing looks at, and also serves as a wrong
// hash where a signature is tested.
const std::string kSha(64, 'a');

// The signature is filler, so these records suit parsing tests but do not verify. The members are
// in the order toJson() writes them, because the round trip is compared with order included.
OrderedJson releaseJson(const std::string& version, const std::string& file, OrderedJson size = 1000) {
  return OrderedJson{{"version", version},      {"file", file},     {"sha256", kSha},
                     {"size", std::move(size)}, {"kid", "2099-01"}, {"sig", "AAAA"}};
}

// A record signed by signer for the bytes given.
UpdateRelease signedRelease(const TestSigner& signer, const std::string& version, const std::string& bytes,
                            const std::string& file = "Tavero.TV-x86_64.AppImage") {
  // Every other field is filled in before message() is called, since the signature is made over
  // the text built from them. The kid has to be one that signer.table() answers to.
  UpdateRelease release{version, file, sha256Hex(bytes), bytes.size(), "2099-01", ""};
  release.sig = signer.signBase64Url(release.message(testTags()));
  return release;
}

std::string readFile(const std::filesystem::path& path) { return test::readWholeFile(path); }

TEST(UpdateReleaseTest, RecordRulesRefuseTheWholeRecord) {
  struct Row {
    const char* name;
    OrderedJson value;
    bool accepted;
  };
  // Starts from an acceptable record and replaces one member, so a refused row can only be refused
  // for that member.
  auto with = [](const char* key, OrderedJson v) {
    OrderedJson j = releaseJson("1.4.2", "Tavero.TV-1.4.2-x86_64.AppImage");
    j[key] = std::move(v);
    return j;
  };
  auto without = [](const char* key) {
    OrderedJson j = releaseJson("1.4.2", "Tavero.TV-1.4.2-x86_64.AppImage");
    j.erase(key);
    return j;
  };
  // The limits are tested on both sides: a stem of 100 characters passes and 101 does not, and
  // 419430400 bytes, which is 400 times 1024 times 1024, passes while one byte more does not. One
  // bad member refuses the whole record; nothing is replaced by a default.
  const Row rows[] = {
      {"plain", releaseJson("1.4.2", "Tavero.TV-1.4.2-x86_64.AppImage"), true},
      {"exe", with("file", "Setup_1.4.2.exe"), true},
      {"dmg", with("file", "T.dmg"), true},
      {"zip", with("file", "Tavero.TV-1.4.2.zip"), false},
      {"starts with a point", with("file", ".hidden.AppImage"), false},
      {"path", with("file", "../x.AppImage"), false},
      {"slash", with("file", "a/b.AppImage"), false},
      {"no stem", with("file", ".AppImage"), false},
      {"stem of 100", with("file", std::string(100, 'a') + ".AppImage"), true},
      {"stem of 101", with("file", std::string(101, 'a') + ".AppImage"), false},
      {"upper-case hash", with("sha256", std::string(64, 'A')), false},
      {"short hash", with("sha256", std::string(63, 'a')), false},
      {"size at the limit", with("size", 419430400), true},
      {"size past the limit", with("size", 419430401), false},
      {"size 0", with("size", 0), false},
      {"negative size", with("size", -5), false},
      {"size as text", with("size", "1000"), false},
      {"fractional size", with("size", 10.5), false},
      {"kid a number", with("kid", 7), false},
      {"no sig", without("sig"), false},
      {"no version", without("version"), false},
      {"not an object", OrderedJson::array({1, 2}), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto release = UpdateRelease::tryParse(row.value);
    EXPECT_EQ(release.has_value(), row.accepted);
    if (release) {
      EXPECT_EQ(release->toJson(), row.value);  // written back key for key, in order
    }
  }
}

TEST(UpdateReleaseTest, SignatureCoversEveryFieldAndUrlFollowsTheDownloadBase) {
  TestSigner signer;
  const UpdateRelease release = signedRelease(signer, "1.4.2", "installer bytes");
  EXPECT_TRUE(release.verify(signer.table(), testTags()));
  // The address is the base with the file name appended, so the base has to bring its own closing
  // slash.
  EXPECT_EQ(release.url("https://tavero.example/download/"),
            "https://tavero.example/download/Tavero.TV-x86_64.AppImage");

  // Each copy keeps the original signature and changes a single field, which shows that the field
  // is bound by it. One byte more in the size is enough to fail.
  UpdateRelease bigger = release;
  bigger.size += 1;
  EXPECT_FALSE(bigger.verify(signer.table(), testTags()));
  UpdateRelease otherHash = release;
  otherHash.sha256 = kSha;
  EXPECT_FALSE(otherHash.verify(signer.table(), testTags()));
  // A signature cannot be carried over to another key id, even with all other fields unchanged.
  UpdateRelease otherKid = release;
  otherKid.kid = "2099-02";
  EXPECT_FALSE(otherKid.verify(signer.table(), testTags()));
  // The same kid in another signer's table leads to a different key, so a matching id alone proves
  // nothing.
  EXPECT_FALSE(release.verify(TestSigner().table(), testTags()));
  // The tags are part of what is signed, so a record that is valid under one set fails under
  // another.
  EXPECT_FALSE(release.verify(signer.table(), ReleaseTags{}));
}

TEST(UpdateManifestTest, ReadsPlatformsAndMinimum) {
  // The expectations have three levels: parsed is false when the whole manifest is refused, newest
  // is empty when the platform's entry is skipped, and hasRelease is false when a version is known
  // but its installer record is not acceptable.
  struct Row {
    const char* name;
    OrderedJson value;
    bool parsed;
    std::optional<std::string> newest;  // "linux"
    bool hasRelease;
    std::optional<std::string> minimum;
  };
  const OrderedJson good = releaseJson("1.5.0", "Tavero.TV-1.5.0.AppImage");
  // A wrong schema or a platforms member that is not an object refuses everything, while a bad
  // entry only loses itself. The zip row keeps version 1.5.0 but offers no release. "v1.5.0+9" is
  // read as 1.5.0, and "1.5" is skipped for lacking its third part. The numeric minimum 1.2
  // becomes the text "1.2" and is dropped for the same reason.
  const Row rows[] = {
      {"release and minimum",
       {{"schema", 1}, {"platforms", {{"linux", good}}}, {"minimum", {{"linux", "1.2.0"}}}},
       true,
       "1.5.0",
       true,
       "1.2.0"},
      {"no minimum", {{"schema", 1}, {"platforms", {{"linux", good}}}}, true, "1.5.0", true, std::nullopt},
      {"schema 2", {{"schema", 2}, {"platforms", {{"linux", good}}}}, false, std::nullopt, false, std::nullopt},
      {"schema as text", {{"schema", "1"}, {"platforms", {{"linux", good}}}}, false, std::nullopt, false, std::nullopt},
      {"platforms an array",
       {{"schema", 1}, {"platforms", OrderedJson::array()}},
       false,
       std::nullopt,
       false,
       std::nullopt},
      {"zip installer: newer, no release",
       {{"schema", 1}, {"platforms", {{"linux", releaseJson("1.5.0", "Tavero.TV-1.5.0.zip")}}}},
       true,
       "1.5.0",
       false,
       std::nullopt},
      {"version written with v and build metadata",
       {{"schema", 1}, {"platforms", {{"linux", releaseJson("v1.5.0+9", "T.AppImage")}}}},
       true,
       "1.5.0",
       true,
       std::nullopt},
      {"unparsable version skips the entry",
       {{"schema", 1}, {"platforms", {{"linux", releaseJson("1.5", "T.AppImage")}}}},
       true,
       std::nullopt,
       false,
       std::nullopt},
      {"entry not an object",
       {{"schema", 1}, {"platforms", {{"linux", "1.5.0"}}}},
       true,
       std::nullopt,
       false,
       std::nullopt},
      {"minimum not text is turned into text",
       {{"schema", 1}, {"platforms", OrderedJson::object()}, {"minimum", {{"linux", 1.2}}}},
       true,
       std::nullopt,
       false,
       std::nullopt},
      {"minimum of another platform only",
       {{"schema", 1}, {"platforms", {{"linux", good}}}, {"minimum", {{"windows", "9.0.0"}}}},
       true,
       "1.5.0",
       true,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto manifest = UpdateManifest::tryParse(row.value);
    ASSERT_EQ(manifest.has_value(), row.parsed);
    // A refused manifest has no contents to compare, and for these rows the check above was the
    // whole test.
    if (!manifest) continue;
    const auto newest = manifest->newest.find("linux");
    // A platform missing from the map is turned into an empty optional, so one comparison covers
    // both a wrong version and an entry that should not be there.
    EXPECT_EQ(newest == manifest->newest.end() ? std::nullopt : std::optional(newest->second.toString()), row.newest);
    EXPECT_EQ(manifest->release().has_value(), row.hasRelease);
    const auto minimum = manifest->minimum.find("linux");
    EXPECT_EQ(minimum == manifest->minimum.end() ? std::nullopt : std::optional(minimum->second.toString()),
              row.minimum);
  }
}

TEST(UpdateManifestTest, NewerThanComparesTheLinuxEntryOnly) {
  const auto manifest = UpdateManifest::tryParse(
      {{"schema", 1},
       {"platforms", {{"linux", releaseJson("1.10.0", "T.AppImage")}, {"windows", releaseJson("9.0.0", "T.exe")}}}});
  ASSERT_TRUE(manifest);
  // Versions compare by number, part by part: 10 is greater than 9, although as text "1.10.0"
  // would sort before "1.9.9".
  EXPECT_EQ(manifest->newerThan(*AppVersion::tryParse("1.9.9"))->toString(), "1.10.0");
  // An equal version is not newer, so an up-to-date program is offered nothing.
  EXPECT_FALSE(manifest->newerThan(*AppVersion::tryParse("1.10.0")));
  // A pre-release ranks below the finished version with the same numbers, so a beta is offered the
  // final build.
  EXPECT_EQ(manifest->newerThan(*AppVersion::tryParse("1.10.0-beta"))->toString(), "1.10.0");
  const auto noLinux =
      UpdateManifest::tryParse({{"schema", 1}, {"platforms", {{"windows", releaseJson("9.0.0", "T.exe")}}}});
  ASSERT_TRUE(noLinux);
  // Windows has 9.0.0, yet even 0.0.1 gets no answer, because another platform's entry must not
  // stand in for a missing one.
  EXPECT_FALSE(noLinux->newerThan(*AppVersion::tryParse("0.0.1")));
}

// The unsigned floor counts only when a signed build in the same manifest
// satisfies it.
TEST(UpdateManifestTest, FloorCountsOnlyBelowAVerifiedRelease) {
  TestSigner signer;
  const UpdateRelease good = signedRelease(signer, "1.5.0", "image");
  // Only the signature differs from the good record: the same message signed with another key. The
  // row using it therefore fails on the key and not on a field.
  UpdateRelease forged = good;
  forged.sig = TestSigner().signBase64Url(good.message(testTags()));
  struct Row {
    const char* name;
    std::optional<UpdateRelease> release;
    std::string floor;
    std::optional<std::string> trusted;
  };
  // With a signed 1.5.0, floors up to and including 1.5.0 count. A floor of 1.6.0 does not, as no
  // verified build in the manifest would meet it and a program held to it could not update its way
  // out.
  const Row rows[] = {
      {"below the signed release", good, "1.4.0", "1.4.0"},
      {"equal to the signed release", good, "1.5.0", "1.5.0"},
      {"above the signed release", good, "1.6.0", std::nullopt},
      {"signature by another key", forged, "1.4.0", std::nullopt},
      {"no release", std::nullopt, "1.4.0", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OrderedJson platforms = OrderedJson::object();
    // The row without a release still names version 1.5.0, but with a zip file, so a newest
    // version exists and release() is empty. The floor of 1.4.0 lies below that version and is
    // still not accepted.
    platforms["linux"] = row.release ? row.release->toJson() : releaseJson("1.5.0", "T.zip");
    const auto manifest =
        UpdateManifest::tryParse({{"schema", 1}, {"platforms", platforms}, {"minimum", {{"linux", row.floor}}}});
    ASSERT_TRUE(manifest);
    const auto trusted = manifest->trustedMinimum(signer.table(), testTags());
    EXPECT_EQ(trusted ? std::optional(trusted->toString()) : std::nullopt, row.trusted);
  }
}

TEST(UpdateManifestFetchTest, StatusShapeAndSizeFailuresAreNamed) {
  ScriptedHttpServer server;
  // A bare version is enough for newerThan(); the missing file, hash and signature only mean that
  // there is no release to install.
  const std::string good = R"({"schema":1,"platforms":{"linux":{"version":"2.0.0"}}})";
  server.route("/ok.json", Route::text(200, good));
  server.route("/500.json", Route::text(500, "boom"));
  server.route("/shape.json", Route::text(200, R"({"schema":2,"platforms":{}})"));
  // The byte C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. The rest is a valid
  // manifest, so only the encoding can be what gets it refused.
  server.route("/utf8.json", Route::text(200, "{\"schema\":1,\"platforms\":{},\"x\":\"\xC3\x28\"}"));
  // The padding alone is as long as the limit, so the body as a whole is certain to exceed it.
  server.route("/big.json", Route::text(200, "{\"schema\":1,\"platforms\":{},\"pad\":\"" +
                                                 std::string(kMaxManifestBytes, ' ') + "\"}"));
  server.start();
  HttpClient client;
  const auto manifest =
      fetchUpdateManifest(client, server.url("/ok.json"), "Tavero.TV/1.0.0 (linux)", std::chrono::seconds(5));
  EXPECT_EQ(manifest.newerThan(*AppVersion::tryParse("1.0.0"))->toString(), "2.0.0");
  EXPECT_EQ(server.requests().at(0).header("user-agent"), "Tavero.TV/1.0.0 (linux)");

  struct Row {
    const char* path;
    std::string message;  // UpdateFetchError's text; empty for a transport error
  };
  // No route exists for /missing.json, which makes the server answer 404. The wrong schema and the
  // broken encoding share one message, as neither gives a manifest that can be understood.
  const Row rows[] = {
      {"/500.json", "HTTP 500"},
      {"/missing.json", "HTTP 404"},
      {"/shape.json", "Manifiesto desconocido"},
      {"/utf8.json", "Manifiesto desconocido"},
      {"/big.json", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    try {
      (void)fetchUpdateManifest(client, server.url(row.path), "ua", std::chrono::seconds(5));
      // Reached only when the call returns normally; without it a fetch that wrongly succeeded
      // would pass unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const UpdateFetchError& e) {
      EXPECT_EQ(e.what(), row.message);
    } catch (const HttpError& e) {
      EXPECT_TRUE(row.message.empty());
      // An oversized body is stopped by the HTTP client, so it arrives as a transport error with
      // its own kind and not as an UpdateFetchError.
      EXPECT_EQ(e.kind(), HttpErrorKind::tooLarge);
    }
  }
}

TEST(InstallerFetchTest, FailuresRemoveTheFileAndNameTheReason) {
  TestSigner signer;
  const std::string bytes(100'000, 'x');
  const UpdateRelease release = signedRelease(signer, "2.0.0", bytes);
  ScriptedHttpServer server;
  // Announces 100010 bytes for a release signed at 100000. The expected message shows that the
  // announced length is compared with the signed size.
  Route lying = Route::text(200, bytes);
  lying.contentLength = bytes.size() + 10;
  lying.closeAfter = bytes.size();
  // Sends 100005 bytes without announcing a length, so the excess can only be noticed by counting
  // what arrives.
  Route longer = Route::text(200, bytes + "extra");
  longer.noContentLength = true;
  // The announced length is right but the connection closes after 50000 bytes, so the HTTP client
  // itself reports the failure and the row has no message.
  Route shorter = Route::text(200, bytes);
  shorter.closeAfter = bytes.size() / 2;
  // One byte short and with no announced length, so to the client the body ends normally. Only the
  // comparison of the received count, 99999, with the signed size reveals the gap.
  Route truncatedUnannounced = Route::text(200, bytes.substr(0, bytes.size() - 1));
  truncatedUnannounced.noContentLength = true;
  // One byte differs and the length stays the same, which leaves the hash as the only check that
  // can fail.
  std::string tampered = bytes;
  tampered[500] = 'y';
  server.route("/length", lying);
  server.route("/longer", longer);
  server.route("/short", shorter);
  server.route("/unannounced-short", truncatedUnannounced);
  server.route("/hash", Route::text(200, tampered));
  server.route("/403", Route::text(403, "no"));
  server.start();
  HttpClient client;
  TempDir dir;
  struct Row {
    const char* path;
    std::string message;  // empty: a transport error
  };
  const Row rows[] = {
      {"/length", "Tamaño distinto al firmado"},
      {"/longer", "La descarga excede el tamaño firmado"},
      {"/short", ""},
      {"/unannounced-short", "Descarga incompleta"},
      {"/hash", "La huella no coincide"},
      {"/403", "HTTP 403"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // The same path is used for each row, so a file left behind by one failure would be in the way
    // of the next.
    const auto file = dir / "installer";
    try {
      fetchInstaller(client, release, {server.url(row.path), "ua"}, file);
      ADD_FAILURE() << "no failure";
    } catch (const UpdateFetchError& e) {
      EXPECT_EQ(e.what(), row.message);
    } catch (const HttpError& e) {
      EXPECT_TRUE(row.message.empty()) << e.what();
    }
    // symlink_status looks at the path itself without following it, so even a link pointing
    // nowhere would count as something left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
  }
}

TEST(InstallerFetchTest, WritesTheHashedBytesPrivatelyAndRefusesAnythingAtThePath) {
  TestSigner signer;
  std::string bytes;
  // The pattern repeats every 251 bytes, which does not divide the chunk size of 7000, so a lost,
  // doubled or swapped chunk changes the content. A body of one repeated character would hide a
  // swap.
  for (int i = 0; i < 70'000; ++i) bytes += static_cast<char>(i * 7 % 251);
  const UpdateRelease release = signedRelease(signer, "2.0.0", bytes);
  ScriptedHttpServer server;
  Route route = Route::text(200, bytes);
  // Splits the 70000 bytes into ten pieces, so writing and hashing have to carry on across several
  // reads.
  route.chunkSize = 7000;
  server.route("/ok", route);
  server.start();
  HttpClient client;
  TempDir dir;

  std::vector<std::uint64_t> totals;
  fetchInstaller(client, release, {server.url("/ok"), "Tavero.TV/1.0.0 (linux)"}, dir / "a",
                 [&](std::uint64_t total) { totals.push_back(total); });
  EXPECT_EQ(readFile(dir / "a"), bytes);
  // Readable and writable by the owner only, so other accounts can neither read nor change the
  // installer before it is used.
  EXPECT_EQ(std::filesystem::status(dir / "a").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Stops the test here if progress was never reported, since back() on an empty vector is
  // undefined.
  ASSERT_FALSE(totals.empty());
  EXPECT_EQ(totals.back(), bytes.size());
  EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));

  // A link planted at the download's path is neither followed nor replaced.
  { std::ofstream(dir / "victim") << "keep"; }
  std::filesystem::create_symlink(dir / "victim", dir / "b");
  // The refusal comes from creating the file, so it surfaces as a filesystem_error and not as a
  // named download failure.
  EXPECT_THROW(fetchInstaller(client, release, {server.url("/ok"), "ua"}, dir / "b"),
               std::filesystem::filesystem_error);
  EXPECT_EQ(readFile(dir / "victim"), "keep");
  // The one request belongs to the successful download above.
  EXPECT_EQ(server.requestCount(), 1u);  // refused before any request
}

TEST(InstallerFetchTest, PrivateDirectoryIsNewAndOwnerOnly) {
  TempDir dir;
  // The second argument is only the start of the name. Two calls with the same text must give two
  // directories, so an existing one is never reused.
  const auto a = makePrivateDirectory(dir.path(), "Tavero.TV-update.");
  const auto b = makePrivateDirectory(dir.path(), "Tavero.TV-update.");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir.path());
  EXPECT_TRUE(a.filename().string().starts_with("Tavero.TV-update."));
  // The owner also needs the execute right here, as a directory cannot be entered without it;
  // group and others get nothing.
  EXPECT_EQ(std::filesystem::status(a).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  // The parent directory has to exist already; it is not created along the way.
  EXPECT_THROW((void)makePrivateDirectory(dir / "missing", "x."), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tavero
