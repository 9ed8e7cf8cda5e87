#pragma once
// Streaming XMLTV reader. Bytes are pushed in as they arrive (for instance
// from a download) and only the channels and programmes that the filter
// keeps are held; the document itself is never in memory.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "epg/epg_guide.h"
#include "epg/xmltv_time.h"
#include "util/channel_name.h"
#include "util/instant.h"

namespace tavero {

/// What a parse keeps. Every field may be absent.
struct EpgFilter {
  /// Guide ids as written in the playlist, compared ignoring letter case.
  std::optional<std::unordered_set<std::string>> channelIds;
  /// Channel names already in normalised form (normalizeChannelName).
  std::optional<std::unordered_set<std::string>> channelNames;
  /// Programmes must stop after it.
  std::optional<Instant> from;
  /// Programmes must start before it.
  std::optional<Instant> to;
  // Without channelIds and channelNames every channel is wanted; empty sets
  // (present but empty) want none.
};

/// The filter for a playlist: the tvg-ids of its entries, their names and
/// tvg-names in normalised form, and the window [from, to). Names that
/// normalise to the empty text (written without Latin letters or digits) are
/// left out: they identify no channel. channels is a range of entries (such
/// as Channels, or pointers to them) with name(), tvgId() and tvgName().
template <class Channels>
EpgFilter epgFilterForChannels(const Channels& channels, Instant from, Instant to) {
  EpgFilter filter;
  filter.channelIds.emplace();
  filter.channelNames.emplace();
  filter.from = from;
  filter.to = to;
  for (const auto& item : channels) {
    const auto& channel = epg_detail::entryOf(item);
    if (const auto id = channel.tvgId()) filter.channelIds->emplace(*id);
    for (const auto name : {std::optional<std::string_view>(channel.name()), channel.tvgName()}) {
      if (!name) continue;
      std::string key = normalizeChannelName(*name);
      if (!key.empty()) filter.channelNames->insert(std::move(key));
    }
  }
  return filter;
}

/// The parse failed: malformed UTF-8, malformed XML, or a construct too
/// large to buffer. No partial guide is returned.
class XmltvParseException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One parse of one XMLTV document, fed chunk by chunk.
///
/// The bytes are read as UTF-8 whatever the XML declaration says; malformed
/// UTF-8 fails the parse. Elements named exactly "channel" or "programme"
/// are read at any depth unless they lie inside another such element.
/// Predefined entities and character references are decoded; other named
/// entities (for instance "&nbsp;" from HTML) are kept literally in text and
/// dropped from attribute values; external entities and DTDs are never
/// loaded. An empty body (or one of only blanks and a byte-order mark) is an
/// empty guide; anything else must be a whole document: a truncated one, or
/// one without a root element, is an error.
///
/// A programme that repeats one already kept (same channel, start, stop and
/// title) is skipped, and a channel keeps at most kMaxProgrammesPerChannel
/// programmes, the first ones of the feed; later ones are skipped. A feed
/// that repeats one programme millions of times then costs time, not memory.
///
/// A long feed is read by several threads: the bytes are cut, as they
/// arrive, before elements that are direct children of the root, each piece
/// is read by a parser of its own, and the pieces' channels and programmes
/// are then taken in feed order with the rules above, so the guide is the one
/// a single parser builds. A document whose pieces could read differently
/// (entity declarations of its own, a standalone declaration) or whose
/// elements leave no place to cut is read by one parser; so is any feed too
/// short for two pieces, which then fails exactly as one parser fails. A
/// malformed long feed fails with a message of the same form, whose column
/// on a piece's first line is counted in bytes.
class XmltvParser {
 public:
  /// The guide keeps programmes from three hours before now to two days
  /// ahead (51 hours); a real channel airs well under a hundred a day, and
  /// even an unfiltered two-week feed holds a few thousand per channel.
  /// 20,000 in 51 hours would be one every nine seconds: past this a feed
  /// is repeating itself or hostile, and the rest of the channel is skipped.
  /// That bounds one channel to a few megabytes.
  static constexpr std::size_t kMaxProgrammesPerChannel = 20'000;

  /// How a feed is spread over threads. The defaults suit every caller;
  /// tests force tiny pieces so that cuts fall where they want them.
  struct Split {
    /// Threads at most; 0 is one per core, at most kMaxThreads.
    unsigned threads = 0;
    /// A piece is cut once this many bytes wait.
    std::size_t pieceBytes = kPieceBytes;
  };
  static constexpr unsigned kMaxThreads = 8;
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

  explicit XmltvParser(EpgFilter filter);
  XmltvParser(EpgFilter filter, const Split& split);
  ~XmltvParser();
  XmltvParser(const XmltvParser&) = delete;
  XmltvParser& operator=(const XmltvParser&) = delete;

  /// Parses the next bytes. Throws XmltvParseException; after a failure
  /// every further call throws again.
  void feed(std::string_view chunk);

  /// Ends the input and returns the guide. Throws XmltvParseException.
  EpgGuide finish();

  /// Parses a whole document held in memory.
  static EpgGuide parseBytes(std::string_view bytes, const EpgFilter& filter);
  static EpgGuide parseBytes(std::string_view bytes, const EpgFilter& filter, const Split& split);

  /// After finish: whether the bytes were XML that is no guide at all, a
  /// root other than tv without a single channel or programme element (a
  /// web page in XHTML). Such a document reads as an empty guide, as does
  /// "<tv/>"; a blank body is not XML and gives false.
  bool readOtherXml() const;

  /// Pieces read by threads so far (0 when one parser reads the feed).
  std::size_t piecesRead() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavero
