/*
 * Converts a settings map into a sealed byte string and back. Sealing serialises the map, builds a
 * header that includes a check value derived from the key, and passes both to the gcm_frame
 * sealer. Opening tests size, magic, version and key check before decrypting, so that each cause
 * gets its own exception kind, and parses the payload only after authentication. In both
 * directions the assembled plaintext sits in a Wiped buffer.
 */
#include "store/sealed_settings.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "store/store_exception.h"
#include "store/gcm_frame.h"

namespace tavero {
namespace {

constexpr std::string_view kKeyCheckLabel = "tavero settings key check";
// The sizes are defined in two headers; a mismatch stops the build instead of shifting offsets in
// the file.
static_assert(kSealedHeaderSize == gcm_frame::kHeaderSize && kSealedTagSize == gcm_frame::kTagSize);
static_assert(kSealedMagic.size() == gcm_frame::kMagicSize);

// Wipes a buffer that held plaintext values when it goes away.
struct Wiped {
  std::string bytes;
  // Runs during exception unwinding too, so a payload rejected halfway is also wiped. Unlike a
  // plain memset, OPENSSL_cleanse is not optimised away.
  ~Wiped() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

StoreException damaged(const char* what) {
  return StoreException(StoreException::Kind::damagedFile, std::string("settings file damaged: ") + what);
}

std::string keyCheck(const StoreKey& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  // A failure here is a runtime_error, not a StoreException, so a library failure is not taken for
  // a damaged file or a wrong key.
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(kKeyCheckLabel.data()), kKeyCheckLabel.size(), digest,
                sizeof digest, &length) == nullptr ||
      length < gcm_frame::kKeyCheckSize) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), gcm_frame::kKeyCheckSize);
}

// Writes the low 32 bits, high byte first: 258 becomes 00 00 01 02. The size limit in
// encodePayload keeps larger values out.
void putU32(std::string& out, std::size_t value) {
  out.push_back(static_cast<char>((value >> 24) & 0xFF));
  out.push_back(static_cast<char>((value >> 16) & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

std::uint32_t readU32(std::string_view bytes, std::size_t& pos) {
  // pos never passes the end, so the subtraction cannot wrap, whereas adding an untrusted length
  // to pos might.
  if (bytes.size() - pos < 4) throw damaged("payload cut short");
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[pos + i]);
  pos += 4;
  return value;
}

// The result is a view into the payload, valid only while that buffer lives.
std::string_view readField(std::string_view bytes, std::size_t& pos) {
  const std::uint32_t length = readU32(bytes, pos);
  if (bytes.size() - pos < length) throw damaged("payload cut short");
  std::string_view field = bytes.substr(pos, length);
  pos += length;
  return field;
}

std::string encodePayload(const SettingsMap& values) {
  std::size_t total = 4;
  // The 8 covers two length fields: a single entry "a" with value "xy" gives 4 + 8 + 1 + 2 = 15
  // bytes.
  for (const auto& [key, value] : values) total += 8 + key.size() + value.size();
  // The limit is on the file: a sealed form any larger would not be read back.
  if (total > kSealedMaxSize - kSealedHeaderSize - kSealedTagSize || values.size() > UINT32_MAX) {
    throw std::runtime_error("settings too large to seal");
  }
  std::string payload;
  // With the exact size reserved, no append reallocates and leaves an unwiped plaintext copy in
  // freed memory.
  payload.reserve(total);
  putU32(payload, values.size());
  for (const auto& [key, value] : values) {
    putU32(payload, key.size());
    payload.append(key);
    putU32(payload, value.size());
    payload.append(value);
  }
  return payload;
}

SettingsMap decodePayload(std::string_view payload) {
  SettingsMap values;
  std::size_t pos = 0;
  const std::uint32_t count = readU32(payload, pos);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view key = readField(payload, pos);
    std::string_view value = readField(payload, pos);
    // The strict comparison rejects duplicate keys as well, and makes the end of the map the right
    // insertion hint.
    if (!values.empty() && !(values.rbegin()->first < key)) throw damaged("keys out of order");
    values.emplace_hint(values.end(), std::string(key), std::string(value));
  }
  if (pos != payload.size()) throw damaged("trailing bytes");
  return values;
}

}  // namespace

std::string sealSettings(const SettingsMap& values, const StoreKey& key) {
  Wiped payload{encodePayload(values)};
  const std::string header = gcm_frame::makeHeader(kSealedMagic, kSealedFormatVersion, keyCheck(key));
  static_assert(StoreKey{}.size() == gcm_frame::kKeySize);
  gcm_frame::Sealer sealer(key.data(), header);

  std::string out;
  // Sized up front so the sealer writes in place: a 15-byte payload gives 30 + 15 + 16 = 61 bytes.
  out.resize(kSealedHeaderSize + payload.bytes.size() + kSealedTagSize);
  out.replace(0, kSealedHeaderSize, header);
  char* cipher = out.data() + kSealedHeaderSize;
  sealer.update(payload.bytes.data(), payload.bytes.size(), cipher);
  sealer.finish(cipher + payload.bytes.size());
  return out;
}

SettingsMap openSealedSettings(std::string_view sealed, const StoreKey& key) {
  // The size test comes first because the header reads below need all those bytes.
  if (sealed.size() < kSealedHeaderSize + kSealedTagSize || sealed.substr(0, kSealedMagic.size()) != kSealedMagic) {
    throw damaged("not a sealed settings file");
  }
  if (sealed.size() > kSealedMaxSize) throw damaged("file too large");
  const unsigned version = gcm_frame::versionOf(sealed);
  if (version != kSealedFormatVersion) {
    throw StoreException(StoreException::Kind::unsupportedVersion,
                         "settings file format version " + std::to_string(version) + " is not supported");
  }
  // Compared before decryption, where a wrong key would look like damage. Altered check bytes are
  // therefore reported as wrongKey too.
  if (gcm_frame::keyCheckOf(sealed) != keyCheck(key)) {
    throw StoreException(StoreException::Kind::wrongKey, "settings file was sealed with another key");
  }

  // Opened in a copy that is wiped when it goes, as it then holds the values.
  Wiped frame{std::string(sealed)};
  switch (gcm_frame::openInPlace(key.data(), frame.bytes.data(), frame.bytes.size())) {
    case gcm_frame::OpenResult::opened:
      break;
    case gcm_frame::OpenResult::notAuthentic:
      throw damaged("authentication failed");
    case gcm_frame::OpenResult::cipherFailed:
      throw std::runtime_error("AES-256-GCM opening failed");
  }
  // Cuts off header and tag: a 61-byte file yields the 15 bytes from offset 30.
  return decodePayload(std::string_view(frame.bytes).substr(kSealedHeaderSize, frame.bytes.size() - kSealedHeaderSize -
                                                                                    kSealedTagSize));
}

}  // namespace tavero
