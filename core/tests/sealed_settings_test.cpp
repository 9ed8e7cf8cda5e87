#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "store/sealed_settings.h"
#include "store/store_exception.h"
#include "store/store_key.h"
#include "util/hex.h"

namespace tavero {
namespace {

StoreKey keyOf(unsigned char seed) {
  StoreKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(seed + i * 7);
  return key;
}

TEST(SealedSettings, RoundTripsArbitraryBytes) {
  const StoreKey key = keyOf(1);
  const std::string binary("a\0b\xff\xfe", 5);  // NUL and bytes that are no UTF-8
  const SettingsMap rows[] = {
      {},
      {{"sources", R"([{"id":"A1","password":"contraseña"}])"}, {"selected_source", "A1"}},
      {{"", ""}, {"empty_value", ""}, {binary, binary}},
      {{"library_progress", std::string(3 << 20, 'x')}},
  };
  for (const SettingsMap& values : rows) {
    SCOPED_TRACE(values.size());
    EXPECT_EQ(openSealedSettings(sealSettings(values, key), key), values);
  }
}

// Bytes sealed by the first released version of this format: what users
// already have on disk must keep opening whatever the code that seals becomes.
TEST(SealedSettings, AFileSealedByTheFirstVersionStillOpens) {
  const auto sealed = hexDecode(
      "54415645524f4b5600010ea61abd4c33461ff2fd1e9257867389b2b754ed961559a8f6db8348b67a42013f134abefba575d1b065787da6b7"
      "efa70d130a2bdcd6ecedf66bc5988aff03097dfe849f2490d3a502a0410d1db50475dc4ea7134ce8e3ac91af5607ca158b763b2d817e710d"
      "f7212d7be3d7");
  ASSERT_TRUE(sealed.has_value());
  const SettingsMap expected{
      {"home_view", "classic"}, {"sources", "[{\"name\":\"\u00dcn\u00ef\"}]"}, {"z", std::string("\0\1", 2)}};
  EXPECT_EQ(openSealedSettings(std::string_view(reinterpret_cast<const char*>(sealed->data()), sealed->size()), keyOf(1)),
            expected);
}

TEST(SealedSettings, HeaderCarriesMagicVersionAndAFreshNonce) {
  const StoreKey key = keyOf(2);
  const SettingsMap values{{"device_id", "0123456789ABCDEF"}};
  const std::string first = sealSettings(values, key);
  const std::string second = sealSettings(values, key);
  ASSERT_GE(first.size(), kSealedHeaderSize + kSealedTagSize);
  EXPECT_EQ(first.substr(0, 8), "TAVEROKV");
  EXPECT_EQ(first.substr(8, 2), std::string("\x00\x01", 2));
  // Same key, same values: the nonce (bytes 18..29), and so the ciphertext, differ.
  EXPECT_EQ(first.substr(10, 8), second.substr(10, 8));
  EXPECT_NE(first.substr(18, 12), second.substr(18, 12));
  EXPECT_NE(first.substr(30), second.substr(30));
}

TEST(SealedSettings, RejectsForeignDamagedAndWrongKeyFiles) {
  using Kind = StoreException::Kind;
  const StoreKey key = keyOf(3);
  const std::string good = sealSettings({{"account_session", R"({"token":"abc"})"}}, key);
  auto flipped = [&](std::size_t offset) {
    std::string bytes = good;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    return bytes;
  };
  struct Row {
    std::string_view name;
    std::string bytes;
    StoreKey key;
    Kind kind;
  };
  const Row rows[] = {
      {"empty file", "", key, Kind::damagedFile},
      {"plain text", R"({"sources":"[]"})", key, Kind::damagedFile},
      {"cut after the header", good.substr(0, kSealedHeaderSize + 3), key, Kind::damagedFile},
      {"last byte missing", good.substr(0, good.size() - 1), key, Kind::damagedFile},
      {"magic altered", flipped(0), key, Kind::damagedFile},
      {"newer format version", flipped(9), key, Kind::unsupportedVersion},
      {"nonce altered", flipped(20), key, Kind::damagedFile},
      {"ciphertext altered", flipped(kSealedHeaderSize + 2), key, Kind::damagedFile},
      {"tag altered", flipped(good.size() - 1), key, Kind::damagedFile},
      {"another key", good, keyOf(4), Kind::wrongKey},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      openSealedSettings(row.bytes, row.key);
      ADD_FAILURE() << "opened";
    } catch (const StoreException& e) {
      EXPECT_EQ(e.kind(), row.kind) << e.what();
    }
  }
}

TEST(StoreKeyText, EncodesAndDecodesOnlyWholeKeys) {
  const StoreKey key = keyOf(5);
  const std::string text = encodeStoreKey(key);
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 6), "050c13");
  EXPECT_EQ(decodeStoreKey(text), key);
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(decodeStoreKey(upper), key);
  for (const std::string& bad : std::vector<std::string>{"", text.substr(0, 63), text + "0", "zz" + text.substr(2)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(decodeStoreKey(bad), std::nullopt);
  }
  EXPECT_NE(generateStoreKey(), generateStoreKey());
}

}  // namespace
}  // namespace tavero
