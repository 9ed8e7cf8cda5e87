#pragma once
// One playlist entry (Channel), its catch-up attributes, and the classifier of
// stream URLs (contentKindOfUrl) that the whole system applies to entries.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/shared_text.h"
#include "util/bulk_allocator.h"

namespace tavero {

/// What a stream URL carries. The order of the values is fixed.
enum class ContentKind : std::uint8_t { live, movie, series };

/// "live", "movie" or "series".
[[nodiscard]] std::string_view contentKindName(ContentKind kind) noexcept;

/// The kind of a stream URL, from an Xtream-style path: after trimming, the
/// URL must end in /<kind>/<a>/<b>/<c>, optionally followed by a query or a
/// fragment, where <kind> is live, movie or series in any letter case and the
/// three segments are non-empty and hold no '/', '?' or '#'. Anything else is
/// live. Linear in the URL's length; never fails.
[[nodiscard]] ContentKind contentKindOfUrl(std::string_view url) noexcept;

/// The panel stream a URL names: its kind word and stream id, for URLs ending
/// in /<kind>/<user>/<password>/<id>[.<ext>] with an optional query or
/// fragment. The id is the last segment up to its first '.', as written (a
/// view into url). Nothing when the URL has no such path or the last segment
/// starts with '.'. The URL is trimmed first.
struct PanelStreamRef {
  ContentKind kind;
  std::string_view streamId;
};
[[nodiscard]] std::optional<PanelStreamRef> panelStreamOfUrl(std::string_view url) noexcept;

/// Text-to-text map with ordered, heterogeneous lookup (HTTP headers, playlist
/// header attributes).
using StringMap = std::map<std::string, std::string, std::less<>>;

/// Catch-up attributes of an entry; an entry carries one only when at least
/// one field is present.
struct CatchupInfo {
  std::optional<std::string> mode;    // "catchup"
  std::optional<std::int64_t> days;   // "catchup-days"
  std::optional<std::string> source;  // "catchup-source"
  bool operator==(const CatchupInfo&) const = default;
};

class Channel;

/// Storage for the texts of many channels made in a row (a parse, a snapshot
/// read): a few large chunks instead of one allocation per channel, so a
/// 300k-entry list costs a few dozen allocations and, with huge pages, a few
/// dozen page faults instead of tens of thousands. A chunk is freed when the
/// last channel stored in it is gone (keeping one channel keeps its chunk).
/// An arena is used by one thread at a time; the channels made with it are
/// as free-threaded as any other.
class ChannelArena {
 public:
  /// expectedBytes: a guess of the total size of the texts to store (the
  /// size of the playlist text, say); it sets the chunk size.
  explicit ChannelArena(std::size_t expectedBytes = 0) noexcept;
  ~ChannelArena();
  ChannelArena(const ChannelArena&) = delete;
  ChannelArena& operator=(const ChannelArena&) = delete;

  /// Chunks of all arenas not yet freed (diagnostics).
  static std::size_t liveChunks() noexcept;

  /// Makes a chunk of `bytes` for the caller to fill first (with the text
  /// the channels are then read from) and returns its storage. The arena
  /// later stores channel texts in it from its start, but only below the
  /// offset last given to reuseBelow: bytes the caller has finished reading
  /// are written again instead of claiming fresh memory, which on a large
  /// list saves most of the page faults. Blocks that do not fit there go to
  /// ordinary chunks. The chunk lives while the arena or any channel stored
  /// in it does. At most one per arena; throws std::logic_error on a second.
  char* makeReusableChunk(std::size_t bytes);
  /// The caller no longer reads the reusable chunk's bytes before offset;
  /// offsets only ever grow.
  void reuseBelow(std::size_t offset) noexcept {
    if (offset > reuseLimit_) reuseLimit_ = offset;
  }
  /// Lets this arena store channel texts in [begin, end) of the reusable
  /// chunk of `owner`, under the same rule (only below the offset last given
  /// to reuseBelow, offsets counted from the chunk's start), so several
  /// readers, one per thread and each with its own arena, can each reuse the
  /// part of the text they read. The windows of such arenas must not
  /// overlap. The chunk lives while any arena or channel stored in it does.
  /// Throws std::logic_error when this arena has a reusable chunk already or
  /// owner has none.
  void shareReusableChunk(const ChannelArena& owner, std::size_t begin, std::size_t end);

  struct Chunk;

 private:
  friend class Channel;
  // Storage for one block, or nullptr when the block should have its own
  // allocation; `chunk` receives the chunk that now counts the block.
  void* allocate(std::size_t bytes, Chunk*& chunk);

  // Counts on a chunk are taken in batches (see allocate): the arena holds
  // `credit` counts beyond its own hold that no block has claimed yet.
  static void takeCount(Chunk& chunk, std::size_t& credit) noexcept;
  static void returnCredit(Chunk& chunk, std::size_t& credit) noexcept;

  Chunk* current_ = nullptr;
  std::size_t currentCredit_ = 0;
  std::size_t used_ = 0;
  std::size_t chunkSize_;
  Chunk* reusable_ = nullptr;
  std::size_t reuseCredit_ = 0;
  std::size_t reuseUsed_ = 0;
  std::size_t reuseLimit_ = 0;
  std::size_t reuseEnd_ = 0;  // the end of this arena's part of the reusable chunk
};

/// One playlist entry. Immutable. All texts of an entry live in one shared,
/// reference-counted block, so copying a Channel costs two atomic increments
/// and copies share their texts; the group is an interned SharedText so a
/// recategorised copy (withGroup) shares everything else.
///
/// Copies and reads are thread-safe. A moved-from Channel reads as empty.
class Channel {
 public:
  /// The optional parts of an entry; everything absent by default.
  struct Fields {
    std::optional<std::string_view> tvgId{};
    std::optional<std::string_view> tvgName{};
    std::optional<std::string_view> logo{};
    SharedText group{};
    std::optional<std::int64_t> number{};
    std::optional<CatchupInfo> catchup{};
    /// HTTP headers sent with the stream; null or empty means none (the
    /// shared empty map).
    std::shared_ptr<const StringMap> headers{};
  };

  /// An entry with only a name and a URL. Throws std::length_error when the
  /// texts together reach 4 GiB.
  Channel(std::string_view name, std::string_view url);
  /// With an arena, the texts are stored in the arena's chunks.
  Channel(std::string_view name, std::string_view url, const Fields& fields, ChannelArena* arena = nullptr);

  Channel(const Channel& other) noexcept;
  // Moves and the destruction of moved-from entries are inline: joining
  // the lists of several threads moves every entry once.
  Channel(Channel&& other) noexcept : block_(other.block_), group_(std::move(other.group_)) {
    other.block_ = nullptr;
  }
  Channel& operator=(const Channel& other) noexcept;
  Channel& operator=(Channel&& other) noexcept;
  ~Channel() {
    if (block_) release(block_);
  }

  std::string_view name() const noexcept { return text(0); }
  std::string_view url() const noexcept { return text(1); }
  std::optional<std::string_view> tvgId() const noexcept { return optionalText(2, kHasTvgId); }
  std::optional<std::string_view> tvgName() const noexcept;
  std::optional<std::string_view> logo() const noexcept { return optionalText(4, kHasLogo); }
  std::optional<std::string_view> group() const noexcept { return group_.optional(); }
  const SharedText& sharedGroup() const noexcept { return group_; }
  std::optional<std::int64_t> number() const noexcept;
  const std::optional<CatchupInfo>& catchup() const noexcept;
  /// HTTP headers to send with the stream ("User-Agent", "Referer"); the
  /// shared empty map when there are none.
  const StringMap& headers() const noexcept { return *sharedHeaders(); }
  const std::shared_ptr<const StringMap>& sharedHeaders() const noexcept;

  /// contentKindOfUrl(url()).
  ContentKind kind() const noexcept { return contentKindOfUrl(url()); }

  /// The same entry in another group; shares every text with this one.
  [[nodiscard]] Channel withGroup(SharedText group) const;

  /// Field-wise equality.
  friend bool operator==(const Channel& a, const Channel& b) noexcept;

  /// The one empty header map every entry without headers shares.
  static const std::shared_ptr<const StringMap>& emptyHeaders() noexcept;

 private:
  struct Block;
  enum : std::uint8_t {
    kHasTvgId = 1,
    kHasTvgName = 2,
    kHasLogo = 4,
    kHasNumber = 8,
    kTvgNameIsName = 16,
    kHasExtras = 32
  };

  // Texts in block order: name, url, tvgId, tvgName, logo.
  static void destroy(Block* block) noexcept;
  // Drops one hold on block, destroying it with the last.
  static void release(Block* block) noexcept;
  std::string_view text(int index) const noexcept;
  std::optional<std::string_view> optionalText(int index, std::uint8_t flag) const noexcept;

  Block* block_ = nullptr;
  SharedText group_;
};

/// The entries of a playlist, in file order.
using ChannelList = BulkVector<Channel>;

}  // namespace tavero
