/*
 * Derives a cache key from the store key and uses it to turn cache bytes into a sealed frame and
 * back. Sealing runs through Writer, which pushes header, ciphertext and tag to a sink in that
 * order; seal() is the same path with a string as the sink. Opening first compares the clear
 * header fields, so a file of another kind or key is turned down before any decryption, and only
 * then is the tag checked. The folder clean-up reads headers alone, never whole files.
 */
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

#include "store/gcm_frame.h"

namespace tavero {
namespace {

constexpr std::string_view kDerivationLabel = "tavero cache files key";
constexpr std::string_view kKeyCheckLabel = "tavero cache key check";
static_assert(kCacheSealHeaderSize == gcm_frame::kHeaderSize && kCacheSealTagSize == gcm_frame::kTagSize);
static_assert(kCacheSealMagic.size() == gcm_frame::kMagicSize);

void hmacSha256(const unsigned char* key, std::size_t keySize, std::string_view label, unsigned char* out32) {
  std::size_t length = 0;
  // out32 must have room for 32 bytes. Any other length counts as failure, so a partly filled key
  // is never used.
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, keySize,
                reinterpret_cast<const unsigned char*>(label.data()), label.size(), out32, 32, &length) == nullptr ||
      length != 32) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
}

}  // namespace

CacheSeal::CacheSeal(const StoreKey& storeKey) {
  hmacSha256(storeKey.data(), storeKey.size(), kDerivationLabel, key_.data());
  unsigned char check[32];
  // Keyed with the cache key, so key_ must be derived first. Only 8 of the 32 bytes are kept, and
  // they stand in the clear in each file's header, which is why the destructor wipes key_ alone.
  hmacSha256(key_.data(), key_.size(), kKeyCheckLabel, check);
  std::memcpy(check_.data(), check, check_.size());
}

CacheSeal::~CacheSeal() { OPENSSL_cleanse(key_.data(), key_.size()); }

struct CacheSeal::Writer::State {
  State(const unsigned char* key, const std::string& header) : sealer(key, header) {}
  gcm_frame::Sealer sealer;
  Sink sink;
  std::string buffer;
  bool finished = false;
};

CacheSeal::Writer::Writer(const CacheSeal& seal, Sink sink) {
  const std::string header = gcm_frame::makeHeader(
      kCacheSealMagic, kCacheSealVersion, std::string_view(seal.check_.data(), seal.check_.size()));
  state_ = std::make_unique<State>(seal.key_.data(), header);
  state_->sink = std::move(sink);
  state_->sink(header);
}

// Does not call finish(): a writer dropped early leaves a stream without its tag, which
// openInPlace rejects.
CacheSeal::Writer::~Writer() = default;

void CacheSeal::Writer::write(std::string_view plain) {
  if (state_->finished) throw std::logic_error("sealed stream already finished");
  // The sink sees the cipher bytes in pieces of a bounded size.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  // With 2.5 GiB of input the sink is called with 1 GiB, 1 GiB and 0.5 GiB; empty input never
  // reaches it. The caller's bytes are read-only, so the cipher writes to the buffer instead.
  while (!plain.empty()) {
    const std::size_t piece = std::min(plain.size(), kPiece);
    state_->buffer.resize(piece);
    state_->sealer.update(plain.data(), piece, state_->buffer.data());
    state_->sink(std::string_view(state_->buffer.data(), piece));
    plain.remove_prefix(piece);
  }
}

void CacheSeal::Writer::finish() {
  if (state_->finished) return;
  char tag[kCacheSealTagSize];
  state_->sealer.finish(tag);
  // Set before the sink runs: if the sink throws, a second finish() returns quietly instead of
  // asking the sealer for another tag.
  state_->finished = true;
  state_->sink(std::string_view(tag, sizeof tag));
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
  // The size test must come first, because versionOf and keyCheckOf read at fixed offsets without
  // checking.
  if (bytes.size() < kCacheSealHeaderSize || bytes.substr(0, kCacheSealMagic.size()) != kCacheSealMagic) return false;
  return gcm_frame::versionOf(bytes) == kCacheSealVersion &&
         gcm_frame::keyCheckOf(bytes) == std::string_view(check_.data(), check_.size());
}

std::optional<std::string_view> CacheSeal::openInPlace(char* data, std::size_t size) const noexcept {
  // The smallest valid input is 46 bytes, header and tag around nothing; it opens to an empty
  // view, not to nullopt. An input of 146 bytes yields the 100 bytes starting at offset 30.
  if (data == nullptr || size < kCacheSealHeaderSize + kCacheSealTagSize) return std::nullopt;
  if (!isSealedWithThisKey(std::string_view(data, size))) return std::nullopt;
  if (gcm_frame::openInPlace(key_.data(), data, size) != gcm_frame::OpenResult::opened) return std::nullopt;
  return std::string_view(data + kCacheSealHeaderSize, size - kCacheSealHeaderSize - kCacheSealTagSize);
}

namespace {

// The first bytes of a file, up to the size of a header; empty when it
// cannot be read.
std::string headerOf(const std::filesystem::path& path) noexcept {
  // With O_NOFOLLOW a symbolic link fails to open and so counts as unreadable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char header[kCacheSealHeaderSize];
  std::size_t got = 0;
  // A read may deliver less than asked, so it repeats until the header is full or the file ends. A
  // shorter result later fails the size test in isSealedWithThisKey.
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
    // A missing or unreadable folder sets error and ends the loop at once, giving 0.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code statusError;
      // symlink_status looks at the link itself, so a link to a folder is deleted as an entry and
      // its target stays.
      const fs::file_type type = it->symlink_status(statusError).type();
      if (statusError || type == fs::file_type::directory) continue;
      bool kept = false;
      if (type == fs::file_type::regular) {
        if (seal != nullptr) {
          kept = keep.count(it->path().filename().string()) != 0 && isFileSealedWith(it->path(), *seal);
        } else {
          // Here keep is ignored and the magic alone decides, since there is no key to compare
          // with. The view points into a temporary string, so the comparison must stay within this
          // statement.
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
