#include "store/cache_seal.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "util/random.h"

namespace tavero {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kKeyCheckOffset = 10;
constexpr std::size_t kKeyCheckSize = 8;
constexpr std::size_t kNonceOffset = 18;
static_assert(kNonceOffset + kNonceSize == kCacheSealHeaderSize);
constexpr std::string_view kDerivationLabel = "tavero cache files key";
constexpr std::string_view kKeyCheckLabel = "tavero cache key check";
// EVP calls take int lengths: longer inputs go in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void hmacSha256(const unsigned char* key, std::size_t keySize, std::string_view label, unsigned char* out32) {
  std::size_t length = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, keySize,
                reinterpret_cast<const unsigned char*>(label.data()), label.size(), out32, 32, &length) == nullptr ||
      length != 32) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

CacheSeal::CacheSeal(const StoreKey& storeKey) {
  hmacSha256(storeKey.data(), storeKey.size(), kDerivationLabel, key_.data());
  unsigned char check[32];
  hmacSha256(key_.data(), key_.size(), kKeyCheckLabel, check);
  std::memcpy(check_.data(), check, check_.size());
}

CacheSeal::~CacheSeal() { OPENSSL_cleanse(key_.data(), key_.size()); }

struct CacheSeal::Writer::State {
  CipherContext ctx{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
  Sink sink;
  std::string buffer;
  bool finished = false;
};

CacheSeal::Writer::Writer(const CacheSeal& seal, Sink sink) : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
  const auto nonce = secureRandomBytes(kNonceSize);
  std::string header;
  header.reserve(kCacheSealHeaderSize);
  header.append(kCacheSealMagic);
  header.push_back(static_cast<char>(kCacheSealVersion >> 8));
  header.push_back(static_cast<char>(kCacheSealVersion & 0xFF));
  header.append(seal.check_.data(), seal.check_.size());
  header.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  int length = 0;
  if (!state_->ctx ||
      EVP_EncryptInit_ex2(state_->ctx.get(), EVP_aes_256_gcm(), seal.key_.data(), nonce.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(state_->ctx.get(), nullptr, &length, bytesOf(header), static_cast<int>(header.size())) != 1) {
    throw std::runtime_error("AES-256-GCM sealing failed");
  }
  state_->sink(header);
}

CacheSeal::Writer::~Writer() = default;

void CacheSeal::Writer::write(std::string_view plain) {
  if (state_->finished) throw std::logic_error("sealed stream already finished");
  while (!plain.empty()) {
    const std::size_t piece = std::min(plain.size(), kMaxPiece);
    state_->buffer.resize(piece);
    int length = 0;
    if (EVP_EncryptUpdate(state_->ctx.get(), reinterpret_cast<unsigned char*>(state_->buffer.data()), &length,
                          bytesOf(plain), static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(length) != piece) {
      throw std::runtime_error("AES-256-GCM sealing failed");
    }
    state_->sink(std::string_view(state_->buffer.data(), piece));
    plain.remove_prefix(piece);
  }
}

void CacheSeal::Writer::finish() {
  if (state_->finished) return;
  unsigned char tag[kCacheSealTagSize];
  int length = 0;
  if (EVP_EncryptFinal_ex(state_->ctx.get(), tag, &length) != 1 || length != 0 ||
      EVP_CIPHER_CTX_ctrl(state_->ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kCacheSealTagSize), tag) != 1) {
    throw std::runtime_error("AES-256-GCM sealing failed");
  }
  state_->finished = true;
  state_->sink(std::string_view(reinterpret_cast<const char*>(tag), sizeof tag));
}

std::string CacheSeal::seal(std::string_view plain) const {
  std::string out;
  out.reserve(kCacheSealHeaderSize + plain.size() + kCacheSealTagSize);
  Writer writer(*this, [&out](std::string_view bytes) { out.append(bytes); });
  writer.write(plain);
  writer.finish();
  return out;
}

bool CacheSeal::isSealedWithThisKey(std::string_view bytes) const noexcept {
  if (bytes.size() < kCacheSealHeaderSize || bytes.substr(0, kCacheSealMagic.size()) != kCacheSealMagic) return false;
  const unsigned version = static_cast<unsigned>(static_cast<unsigned char>(bytes[kVersionOffset])) << 8 |
                           static_cast<unsigned char>(bytes[kVersionOffset + 1]);
  return version == kCacheSealVersion &&
         bytes.substr(kKeyCheckOffset, kKeyCheckSize) == std::string_view(check_.data(), check_.size());
}

std::optional<std::string_view> CacheSeal::openInPlace(char* data, std::size_t size) const noexcept {
  if (data == nullptr || size < kCacheSealHeaderSize + kCacheSealTagSize) return std::nullopt;
  if (!isSealedWithThisKey(std::string_view(data, size))) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  auto* bytes = reinterpret_cast<unsigned char*>(data);
  int length = 0;
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key_.data(), bytes + kNonceOffset, nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes, static_cast<int>(kCacheSealHeaderSize)) != 1) {
    return std::nullopt;
  }
  const std::size_t cipherSize = size - kCacheSealHeaderSize - kCacheSealTagSize;
  unsigned char* cipher = bytes + kCacheSealHeaderSize;
  for (std::size_t done = 0; done < cipherSize;) {
    const std::size_t piece = std::min(cipherSize - done, kMaxPiece);
    if (EVP_DecryptUpdate(ctx.get(), cipher + done, &length, cipher + done, static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(length) != piece) {
      return std::nullopt;
    }
    done += piece;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kCacheSealTagSize), cipher + cipherSize) !=
          1 ||
      EVP_DecryptFinal_ex(ctx.get(), cipher + cipherSize, &length) != 1) {
    return std::nullopt;
  }
  return std::string_view(data + kCacheSealHeaderSize, cipherSize);
}

namespace {

// The first bytes of a file, up to the size of a header; empty when it
// cannot be read.
std::string headerOf(const std::filesystem::path& path) noexcept {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char header[kCacheSealHeaderSize];
  std::size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = ::read(fd, header + got, sizeof header - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return std::string(header, got);
}

}  // namespace

bool isFileSealedWith(const std::filesystem::path& path, const CacheSeal& seal) noexcept {
  return seal.isSealedWithThisKey(headerOf(path));
}

std::size_t pruneSealedCacheFolder(const std::filesystem::path& folder, const std::set<std::string, std::less<>>& keep,
                                   const CacheSeal* seal) noexcept {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  try {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code statusError;
      const fs::file_type type = it->symlink_status(statusError).type();
      if (statusError || type == fs::file_type::directory) continue;
      bool kept = false;
      if (type == fs::file_type::regular) {
        if (seal != nullptr) {
          kept = keep.count(it->path().filename().string()) != 0 && isFileSealedWith(it->path(), *seal);
        } else {
          kept = std::string_view(headerOf(it->path())).substr(0, kCacheSealMagic.size()) == kCacheSealMagic;
        }
      }
      if (kept) continue;
      std::error_code removeError;
      if (fs::remove(it->path(), removeError)) ++removed;
    }
  } catch (...) {
    // A name that cannot be converted or memory running out: what is left
    // stays for the next start.
  }
  return removed;
}

}  // namespace tavero
