/*
 * Builds and opens one AES-256-GCM message in a fixed layout through OpenSSL's EVP calls. To seal,
 * makeHeader draws the nonce, Sealer reads it back out of that header, and update() calls followed
 * by one finish() give ciphertext and tag. Because the nonce travels in the header, a header must
 * serve one Sealer only: GCM breaks down when a nonce repeats under the same key. openInPlace
 * takes the whole frame in one buffer and overwrites the ciphertext.
 */
#include "store/gcm_frame.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "util/random.h"

namespace tavero::gcm_frame {
namespace {

static_assert(kNonceOffset + kNonceSize == kHeaderSize);
// EVP calls take int lengths: longer inputs go in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(const char* s) { return reinterpret_cast<const unsigned char*>(s); }
unsigned char* bytesOf(char* s) { return reinterpret_cast<unsigned char*>(s); }

[[noreturn]] void sealingFailed() { throw std::runtime_error("AES-256-GCM sealing failed"); }

}  // namespace

std::string makeHeader(std::string_view magic, std::uint16_t version, std::string_view keyCheck) {
  // A field of another size would shift those behind it away from their fixed offsets.
  if (magic.size() != kMagicSize || keyCheck.size() != kKeyCheckSize) {
    throw std::logic_error("sealed frame header fields of the wrong size");
  }
  const auto nonce = secureRandomBytes(kNonceSize);
  std::string header;
  header.reserve(kHeaderSize);
  header.append(magic);
  // High byte first: version 1 is stored as 00 01, and 258 as 01 02.
  header.push_back(static_cast<char>(version >> 8));
  header.push_back(static_cast<char>(version & 0xFF));
  header.append(keyCheck);
  header.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  return header;
}

unsigned versionOf(std::string_view header) noexcept {
  // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would otherwise
  // turn negative and spoil the result.
  return static_cast<unsigned>(static_cast<unsigned char>(header[kVersionOffset])) << 8 |
         static_cast<unsigned char>(header[kVersionOffset + 1]);
}

// substr throws when the header is shorter than the offset, which would end the program in a
// noexcept function; callers check the size first.
std::string_view keyCheckOf(std::string_view header) noexcept { return header.substr(kKeyCheckOffset, kKeyCheckSize); }

struct Sealer::Context {
  CipherContext ctx{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
  bool finished = false;
};

Sealer::Sealer(const unsigned char* key, std::string_view header) : context_(std::make_unique<Context>()) {
  int length = 0;
  // The size is checked before the nonce is read at offset 18. Its 12 bytes are the default GCM
  // nonce length, so no length call is needed. An update with a null output adds authenticated
  // data, which must go in before any plain bytes.
  if (header.size() != kHeaderSize || !context_->ctx ||
      EVP_EncryptInit_ex2(context_->ctx.get(), EVP_aes_256_gcm(), key, bytesOf(header.data()) + kNonceOffset,
                          nullptr) != 1 ||
      EVP_EncryptUpdate(context_->ctx.get(), nullptr, &length, bytesOf(header.data()), static_cast<int>(kHeaderSize)) !=
          1) {
    sealingFailed();
  }
}

Sealer::~Sealer() = default;

void Sealer::update(const char* plain, std::size_t size, char* out) {
  if (context_->finished) throw std::logic_error("sealed frame already finished");
  for (std::size_t done = 0; done < size;) {
    const std::size_t piece = std::min(size - done, kMaxPiece);
    int length = 0;
    // GCM does not pad, so each piece gives exactly as many bytes as it takes, and updates may be
    // of any size.
    if (EVP_EncryptUpdate(context_->ctx.get(), bytesOf(out + done), &length, bytesOf(plain + done),
                          static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(length) != piece) {
      sealingFailed();
    }
    done += piece;
  }
}

void Sealer::finish(char* tag) {
  if (context_->finished) throw std::logic_error("sealed frame already finished");
  unsigned char rest[16];
  int length = 0;
  // The final call has no bytes left to write, and the tag can be fetched only after it.
  if (EVP_EncryptFinal_ex(context_->ctx.get(), rest, &length) != 1 || length != 0 ||
      EVP_CIPHER_CTX_ctrl(context_->ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    sealingFailed();
  }
  context_->finished = true;
}

OpenResult openInPlace(const unsigned char* key, char* data, std::size_t size) noexcept {
  // Also keeps the subtraction for cipherSize from wrapping around; 46 bytes give a cipherSize of
  // 0.
  if (data == nullptr || size < kHeaderSize + kTagSize) return OpenResult::notAuthentic;
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key, bytesOf(data) + kNonceOffset, nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytesOf(data), static_cast<int>(kHeaderSize)) != 1) {
    return OpenResult::cipherFailed;
  }
  const std::size_t cipherSize = size - kHeaderSize - kTagSize;
  unsigned char* cipher = bytesOf(data) + kHeaderSize;
  // Plain bytes overwrite the ciphertext before the tag has been checked, so nothing in data may
  // be used until the result is opened.
  for (std::size_t done = 0; done < cipherSize;) {
    const std::size_t piece = std::min(cipherSize - done, kMaxPiece);
    if (EVP_DecryptUpdate(ctx.get(), cipher + done, &length, cipher + done, static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(length) != piece) {
      return OpenResult::cipherFailed;
    }
    done += piece;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), cipher + cipherSize) != 1) {
    return OpenResult::cipherFailed;
  }
  // This call compares the tag set above with the computed one; a mismatch means altered bytes or
  // another key.
  if (EVP_DecryptFinal_ex(ctx.get(), cipher + cipherSize, &length) != 1) return OpenResult::notAuthentic;
  return OpenResult::opened;
}

}  // namespace tavero::gcm_frame
