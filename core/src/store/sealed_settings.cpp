#include "store/sealed_settings.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "store/store_exception.h"
#include "util/random.h"

namespace tavero {
namespace {

constexpr std::size_t kKeyCheckSize = 8;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kKeyCheckOffset = 10;
constexpr std::size_t kNonceOffset = 18;
static_assert(kNonceOffset + kNonceSize == kSealedHeaderSize);
constexpr std::string_view kKeyCheckLabel = "tavero settings key check";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Wipes a buffer that held plaintext values when it goes away.
struct Wiped {
  std::string bytes;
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
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(kKeyCheckLabel.data()), kKeyCheckLabel.size(), digest,
                sizeof digest, &length) == nullptr ||
      length < kKeyCheckSize) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), kKeyCheckSize);
}

void putU32(std::string& out, std::size_t value) {
  out.push_back(static_cast<char>((value >> 24) & 0xFF));
  out.push_back(static_cast<char>((value >> 16) & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

std::uint32_t readU32(std::string_view bytes, std::size_t& pos) {
  if (bytes.size() - pos < 4) throw damaged("payload cut short");
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[pos + i]);
  pos += 4;
  return value;
}

std::string_view readField(std::string_view bytes, std::size_t& pos) {
  const std::uint32_t length = readU32(bytes, pos);
  if (bytes.size() - pos < length) throw damaged("payload cut short");
  std::string_view field = bytes.substr(pos, length);
  pos += length;
  return field;
}

std::string encodePayload(const SettingsMap& values) {
  std::size_t total = 4;
  for (const auto& [key, value] : values) total += 8 + key.size() + value.size();
  if (total > kSealedMaxSize || values.size() > UINT32_MAX) {
    throw std::runtime_error("settings too large to seal");
  }
  std::string payload;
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
    if (!values.empty() && !(values.rbegin()->first < key)) throw damaged("keys out of order");
    values.emplace_hint(values.end(), std::string(key), std::string(value));
  }
  if (pos != payload.size()) throw damaged("trailing bytes");
  return values;
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::string sealSettings(const SettingsMap& values, const StoreKey& key) {
  Wiped payload{encodePayload(values)};
  const auto nonce = secureRandomBytes(kNonceSize);

  std::string out;
  out.reserve(kSealedHeaderSize + payload.bytes.size() + kSealedTagSize);
  out.append(kSealedMagic);
  out.push_back(static_cast<char>(kSealedFormatVersion >> 8));
  out.push_back(static_cast<char>(kSealedFormatVersion & 0xFF));
  out.append(keyCheck(key));
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  out.resize(kSealedHeaderSize + payload.bytes.size() + kSealedTagSize);

  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  int finalLength = 0;
  unsigned char* cipher = bytesOf(out) + kSealedHeaderSize;
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytesOf(out), static_cast<int>(kSealedHeaderSize)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &length, bytesOf(payload.bytes), static_cast<int>(payload.bytes.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + length, &finalLength) != 1 ||
      static_cast<std::size_t>(length + finalLength) != payload.bytes.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSealedTagSize),
                          cipher + payload.bytes.size()) != 1) {
    throw std::runtime_error("AES-256-GCM sealing failed");
  }
  return out;
}

SettingsMap openSealedSettings(std::string_view sealed, const StoreKey& key) {
  if (sealed.size() < kSealedHeaderSize + kSealedTagSize || sealed.substr(0, kSealedMagic.size()) != kSealedMagic) {
    throw damaged("not a sealed settings file");
  }
  if (sealed.size() > kSealedMaxSize) throw damaged("file too large");
  const unsigned version = static_cast<unsigned>(static_cast<unsigned char>(sealed[kVersionOffset])) << 8 |
                           static_cast<unsigned char>(sealed[kVersionOffset + 1]);
  if (version != kSealedFormatVersion) {
    throw StoreException(StoreException::Kind::unsupportedVersion,
                         "settings file format version " + std::to_string(version) + " is not supported");
  }
  if (sealed.substr(kKeyCheckOffset, kKeyCheckSize) != keyCheck(key)) {
    throw StoreException(StoreException::Kind::wrongKey, "settings file was sealed with another key");
  }

  const std::size_t cipherSize = sealed.size() - kSealedHeaderSize - kSealedTagSize;
  std::string tag(sealed.substr(kSealedHeaderSize + cipherSize));
  Wiped payload{std::string(cipherSize, '\0')};
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  int finalLength = 0;
  if (!ctx ||
      EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), bytesOf(sealed) + kNonceOffset, nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytesOf(sealed), static_cast<int>(kSealedHeaderSize)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytesOf(payload.bytes), &length, bytesOf(sealed) + kSealedHeaderSize,
                        static_cast<int>(cipherSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSealedTagSize), tag.data()) != 1) {
    throw std::runtime_error("AES-256-GCM opening failed");
  }
  if (EVP_DecryptFinal_ex(ctx.get(), bytesOf(payload.bytes) + length, &finalLength) != 1) {
    throw damaged("authentication failed");
  }
  return decodePayload(payload.bytes);
}

}  // namespace tavero
