/*
 * Checks that cache files sealed under a store key open again only when whole and under that same
 * key, and that start-up pruning deletes the right ones. The first tests work on bytes in memory,
 * mostly through opened(), since opening works inside the buffer it is given. The later ones lay
 * out real files in a temporary folder, prune it with a seal and with none, and look at what is
 * left. With no seal a sealed file stays, while an unsealed one goes in either case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "epg/epg_cache.h"
#include "models/playlist_snapshot.h"
#include "shell/credential_caches.h"
#include "sources/playlist_source.h"
#include "store/cache_seal.h"
#include "store/key_value_store.h"
#include "store/sealed_settings.h"
#include "store/store_keys.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "util/gzip.h"
#include "util/hex.h"
#include "util/json.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

StoreKey keyOf(unsigned char seed) {
  StoreKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(seed + i * 3);
  return key;
}

// Takes the sealed bytes by value because openInPlace works in the buffer it gets; the caller's
// copy stays sealed and can be opened again. The result is copied into a new string, since the
// buffer ends with this call. A refusal gives nullopt, which differs from an opened empty text.
std::optional<std::string> opened(const CacheSeal& seal, std::string sealed) {
  const auto plain = seal.openInPlace(sealed.data(), sealed.size());
  if (!plain) return std::nullopt;
  return std::string(*plain);
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A cache file sealed by the first released version of this format keeps
// opening: a snapshot on disk is not thrown away by a change of code.
TEST(CacheSeal, AFileSealedByTheFirstVersionStillOpens) {
  StoreKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(1 + i * 7);
  // The sealed bytes are written out rather than made by seal(), so a change that alters writing
  // and reading alike, and would still pass a round trip, fails here.
  auto sealed = hexDecode(
      "54415645524f4346000122108d5b3574d09c6216b16c430469de23985cc2cbfeec6263df864b22b61d3de008a04077e9705776ecedd7cc"
      "ca194bac04bf78d8e120d09e95997d4e0efb9b767a12eb5fc4be56406b");
  ASSERT_TRUE(sealed.has_value());
  const CacheSeal seal(key);
  const auto plain = seal.openInPlace(reinterpret_cast<char*>(sealed->data()), sealed->size());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, "#EXTM3U\n#EXTINF:-1,One\nhttp://h/u/p/1\n");
}

TEST(CacheSeal, RoundTripsWholeAndStreamedWithAFreshNonceEachTime) {
  const CacheSeal seal(keyOf(1));
  // The length is given because the text holds a zero byte, at which a plain literal would end
  // after one character.
  const std::string binary("a\0b\xff\xfe", 5);
  for (const std::string& plain : {std::string(), binary, std::string(3 << 20, 'x')}) {
    SCOPED_TRACE(plain.size());
    const std::string sealed = seal.seal(plain);
    EXPECT_EQ(sealed.size(), kCacheSealHeaderSize + plain.size() + kCacheSealTagSize);
    EXPECT_EQ(sealed.substr(0, 8), "TAVEROCF");
    EXPECT_EQ(opened(seal, sealed), plain);
    // The same bytes in uneven pieces give a file that opens the same.
    std::string streamed;
    CacheSeal::Writer writer(seal, [&streamed](std::string_view bytes) { streamed.append(bytes); });
    // The 3 MiB text (3145728 bytes) goes in as 404 pieces of 7777 bytes and a last one of 3820.
    // For the empty text the loop does not run, so finish() alone has to give a file that opens.
    for (std::size_t at = 0; at < plain.size(); at += 7777) writer.write(std::string_view(plain).substr(at, 7777));
    writer.finish();
    EXPECT_EQ(opened(seal, streamed), plain);
    // A fresh nonce: two seals of the same bytes differ.
    EXPECT_NE(streamed.substr(18, 12), sealed.substr(18, 12));
  }
  // Nothing of the plain text shows through.
  const std::string secret = "http://panel.test/live/user7788/p4ss3344/1.ts";
  EXPECT_EQ(seal.seal(secret).find("p4ss3344"), std::string::npos);
}

TEST(CacheSeal, AnythingButAnIntactFileOfThisKeyDoesNotOpen) {
  const CacheSeal seal(keyOf(1));
  const std::string good = seal.seal("some cache bytes");
  auto flipped = [&good](std::size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  struct Row {
    const char* what;
    std::string bytes;
  };
  // The altered offsets follow the layout: magic at 0 to 7, then the version, the key check, the
  // nonce at 18 to 29, the ciphertext after the header and the tag at the end. Settings sealed
  // with the very same key are refused too, so the two kinds of file cannot be mixed up.
  const std::vector<Row> rows = {
      {"sealed with another store key", CacheSeal(keyOf(2)).seal("some cache bytes")},
      {"an unsealed gzip file", gzipCompress("some cache bytes", 6)},
      {"a sealed settings file of the same key", sealSettings({{"k", "v"}}, keyOf(1))},
      {"empty", ""},
      {"header only", good.substr(0, kCacheSealHeaderSize)},
      {"tag cut short", good.substr(0, good.size() - 1)},
      {"magic altered", flipped(0)},
      {"version altered", flipped(9)},
      {"key check altered", flipped(12)},
      {"nonce altered", flipped(20)},
      {"ciphertext altered", flipped(kCacheSealHeaderSize + 3)},
      {"tag altered", flipped(good.size() - 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(opened(seal, row.bytes));
  }
  // The untouched file still opens, so the refusals above come from the damage and not from a seal
  // that opens nothing.
  EXPECT_TRUE(opened(seal, good));
  // Seals of the same store key agree; the settings key itself is not the cache key.
  EXPECT_EQ(opened(CacheSeal(keyOf(1)), good), "some cache bytes");
}

TEST(CacheSeal, StartUpPruningKeepsOnlyKnownFilesSealedWithTheKey) {
  test::TempDir dir;
  const CacheSeal& seal = *test::testSeal();
  const std::string sealedBytes = seal.seal("x");
  // Each file carries its fate in both passes. With the seal, a file must have a known name and be
  // sealed under this key; without it, only being sealed counts, so the cut-off temporary file
  // stays and the empty one goes.
  struct File {
    const char* name;
    std::string bytes;
    bool keptWithSeal;
    bool keptWithoutSeal;
  };
  const std::vector<File> files = {
      {"known_sealed", sealedBytes, true, true},
      {"unknown_sealed", sealedBytes, false, true},
      {"known_unsealed", gzipCompress("http://p/live/u/pw/1.ts", 6), false, false},
      {"known_other_key", test::otherTestSeal()->seal("x"), false, true},
      {".known_sealed.0123456789AB.tmp", sealedBytes.substr(0, 40), false, true},
      {"known_empty", "", false, false},
  };
  const std::set<std::string, std::less<>> keep = {"known_sealed", "known_unsealed", "known_other_key", "known_empty"};
  for (const bool withSeal : {true, false}) {
    SCOPED_TRACE(withSeal ? "with the seal" : "settings in memory");
    const fs::path folder = dir / (withSeal ? "a" : "b");
    fs::create_directories(folder / "sub");
    for (const File& file : files) writeBytes(folder / file.name, file.bytes);
    fs::create_symlink(folder / "known_sealed", folder / "link");
    const std::size_t removed =
        pruneSealedCacheFolder(folder, withSeal ? keep : decltype(keep){}, withSeal ? &seal : nullptr);
    // With the seal five of the six files go, so six removals with the link; without it two go, so
    // three.
    std::size_t expectedRemoved = 1;  // the link
    for (const File& file : files) {
      SCOPED_TRACE(file.name);
      const bool kept = withSeal ? file.keptWithSeal : file.keptWithoutSeal;
      EXPECT_EQ(fs::exists(folder / file.name), kept);
      if (!kept) ++expectedRemoved;
    }
    EXPECT_FALSE(fs::is_symlink(folder / "link"));
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
    EXPECT_EQ(removed, expectedRemoved);
  }
  EXPECT_EQ(pruneSealedCacheFolder(dir / "missing", {}, &seal), 0u);
}

// Start-up: the snapshot and guide of every saved source stay (sealed with
// the key); snapshots of removed sources, of a source's earlier address,
// and files left in the clear by an earlier version go.
TEST(CredentialCaches, StartUpKeepsTheCachesOfSavedSourcesOnly) {
  test::TempDir dir;
  const auto seal = test::testSeal();
  const fs::path playlists = dir / "playlists";
  const fs::path epg = dir / "epg";
  fs::create_directories(playlists);
  fs::create_directories(epg);
  const XtreamSource kept("KEEP000000000001", "Kept", "http://panel.test:8080", "user7788", "p4ss3344");
  const M3uUrlSource alsoKept("KEEP000000000002", "List", "http://lists.test/a.m3u");
  const M3uUrlSource removed("GONE000000000003", "Gone", "http://lists.test/b.m3u");
  // The same id as alsoKept with another address: the snapshot name comes from a cache key that
  // changes with the address, so the two get different files.
  const M3uUrlSource keptEarlier("KEEP000000000002", "List", "http://lists.test/earlier.m3u");
  MemoryStore store;
  OrderedJson array = OrderedJson::array();
  array.push_back(kept.toJson());
  array.push_back(alsoKept.toJson());
  store.setString(storekeys::sources, dumpJson(array));

  const Playlist playlist;
  auto snapshotOf = [&](const PlaylistSource& source) {
    return playlists / playlistSnapshotFileName(playlistCacheKey(source));
  };
  for (const PlaylistSource* source : std::initializer_list<const PlaylistSource*>{&kept, &alsoKept, &removed}) {
    ASSERT_TRUE(writePlaylistSnapshotSync(snapshotOf(*source), playlist, *seal));
    // A guide is filed under the source id alone, so a new address leaves it in place, unlike a
    // snapshot.
    FileEpgCache(epg, seal).write(source->id(), EpgSnapshot(std::make_shared<EpgGuide>(), Instant{}, {"u"}));
  }
  // An unsealed snapshot of the earlier address (an earlier version's file).
  writeBytes(snapshotOf(keptEarlier), gzipCompress("{\"v\":1}", 6));

  // Without the key (settings in memory) the sealed files stay for the next
  // start with the keyring, while the file in the clear goes.
  pruneCredentialCaches(MemoryStore(), playlists, epg, nullptr);
  EXPECT_FALSE(fs::exists(snapshotOf(keptEarlier)));
  // The store passed here is empty, so by names alone this file would go; it stays because without
  // a key pruning leaves sealed files.
  EXPECT_TRUE(fs::exists(snapshotOf(removed)));

  pruneCredentialCaches(store, playlists, epg, seal.get());
  EXPECT_TRUE(readPlaylistSnapshotSync(snapshotOf(kept), *seal));
  EXPECT_TRUE(readPlaylistSnapshotSync(snapshotOf(alsoKept), *seal));
  EXPECT_FALSE(fs::exists(snapshotOf(removed)));
  const FileEpgCache guides(epg, seal);
  EXPECT_TRUE(guides.read(kept.id()));
  EXPECT_TRUE(guides.read(alsoKept.id()));
  EXPECT_FALSE(fs::exists(guides.fileFor(removed.id())));

  // Under another key (a new keyring item) nothing is kept.
  pruneCredentialCaches(store, playlists, epg, test::otherTestSeal().get());
  // Both sources are still saved, so it is the key alone that decides here.
  EXPECT_TRUE(fs::is_empty(playlists));
  EXPECT_TRUE(fs::is_empty(epg));
}

}  // namespace
}  // namespace tavero
