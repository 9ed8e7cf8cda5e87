#include "epg/xmltv_parser.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "epg/xmltv_reader.h"
#include "epg/xmltv_split.h"

namespace tavero {

using xmltv_reading::FilterSets;
using xmltv_reading::kMaxUnparsedBytes;
using xmltv_reading::kMaxWaitingBytes;
using xmltv_reading::kParserSliceBytes;
using xmltv_reading::PieceLog;
using xmltv_reading::xmlErrorMessage;

// ---------------------------------------------------------------------------
// Reading by pieces
//
// The feed thread scans the bytes as they arrive (XmltvSplitScanner) and
// cuts a piece once enough wait; worker threads read each piece with a
// parser of its own, which logs what it finds; the feed thread then takes
// the pieces in feed order and decides, as one parser would have, what the
// guide keeps. The first piece holds the document's start and gets the
// root's end tag appended; later pieces get the root's start tag in front,
// and all but the last its end tag after.

namespace {

// The line ends in `bytes` as expat counts them. The line feeds go eight
// bytes at a time: a byte of `v` is zero exactly when the top bit of the
// same byte of `t` ends up set. (No std::popcount: without a CPU flag it is
// a call per word.)
std::size_t countNewlines(std::string_view bytes) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL;
  std::size_t count = 0;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    const std::uint64_t v = word ^ kFeeds;
    const std::uint64_t t = ~(((v & kLow7) + kLow7) | v | kLow7);
    // One bit per line feed, at the bottom of its byte; the multiplication
    // sums the bytes into the top one (at most 8, so nothing carries).
    count += static_cast<std::size_t>(((t >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; at < bytes.size(); ++at) {
    if (bytes[at] == '\n') ++count;
  }
  // A carriage return not followed by a line feed ends a line as well. (A
  // piece ends before a '<', so a pair is never split between two.)
  const char* const end = bytes.data() + bytes.size();
  for (const char* cr = bytes.data(); (cr = static_cast<const char*>(std::memchr(cr, '\r', end - cr))) != nullptr;) {
    ++cr;
    if (cr == end || *cr != '\n') ++count;
  }
  return count;
}

struct Piece {
  std::string bytes;
  bool first = false;
  bool last = false;
  std::unique_ptr<PieceLog> log = std::make_unique<PieceLog>();
  // How the read failed, if it did: a malformed document (code, line and
  // column in the piece), a refusal of ours (message), or anything else.
  XML_Error code = XML_ERROR_NONE;
  unsigned long line = 0;
  unsigned long column = 0;
  std::string message;
  std::exception_ptr error;
  // For positions in later pieces.
  std::size_t newlines = 0;
  std::size_t tailBytes = 0;  // after the last newline, or all when none
  bool done = false;          // guarded by Parallel::mutex
};

}  // namespace

struct XmltvParser::Impl::Parallel {
  Parallel(std::shared_ptr<const FilterSets> s, unsigned t, std::size_t bytes)
      : sets(std::move(s)), threads(t), pieceBytes(std::max<std::size_t>(bytes, 1)) {}
  ~Parallel() {
    stop();
    for (XML_Parser idle : idleParsers) XML_ParserFree(idle);
  }

  std::shared_ptr<const FilterSets> sets;
  const unsigned threads;
  const std::size_t pieceBytes;

  // Until the first cut one parser reads everything as well, so that a
  // feed too short for pieces, or one that cannot be cut, is read (and
  // fails) exactly as without threads. At the first cut it is dropped.
  std::unique_ptr<Impl> whole;
  bool wholeOnly = false;  // no cut will come: it reads the rest alone

  std::string waiting;  // since the last cut
  XmltvSplitScanner scanner;
  std::string open, close;                    // the root's tags around a piece
  std::deque<std::unique_ptr<Piece>> pieces;  // cut, not yet taken
  std::size_t cuts = 0;
  std::size_t taken = 0;
  std::size_t linesBefore = 0;    // newlines in the pieces taken
  std::size_t columnsBefore = 0;  // bytes of the current line in them
  // Once the rest cannot be cut, one parser reads it here.
  std::unique_ptr<Piece> tail;
  std::unique_ptr<Impl> tailParser;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ready;
  std::deque<Piece*> queue;
  bool stopping = false;
  std::vector<std::thread> workers;
  // Buffers of pieces read, kept for the next ones: a fresh megabyte each
  // time would cost as much in page faults as the copy itself.
  std::vector<std::string> spare;
  // Expat parsers of pieces read, reset for the next ones (their buffers and
  // tables are kept).
  std::vector<XML_Parser> idleParsers;
  // Logs of pieces taken, kept for the next ones: their vectors keep their
  // memory, and the thread that takes one (a reader) empties it, so the
  // thread that merges the pieces never destroys a piece's items.
  std::vector<std::unique_ptr<PieceLog>> spareLogs;

  std::string spareBuffer();
  void recycle(std::unique_ptr<PieceLog> log);

  void start(Piece* piece);
  void work();
  void waitFor(Piece& piece);
  bool isDone(Piece& piece);
  void stop() noexcept;
  void read(Piece& piece, GuideTextArena& arena);
  static void noteFailure(Impl& reader, Piece& piece);
};

// Defined here, where Parallel is complete.
XmltvParser::Impl::Impl(std::shared_ptr<const FilterSets> s, PieceLog* l, XML_Parser reuse)
    : sets(std::move(s)), filter(sets->filter), lowerIds(sets->lowerIds), wantedNames(sets->wantedNames), log(l) {
  createParser(reuse);
}

XmltvParser::Impl::~Impl() {
  parallel.reset();  // joins its threads before the rest goes
  if (parser != nullptr) XML_ParserFree(parser);
}

void XmltvParser::Impl::Parallel::noteFailure(Impl& reader, Piece& piece) {
  try {
    throw;
  } catch (const XmltvParseException& e) {
    if (reader.errorCode != XML_ERROR_NONE) {
      piece.code = reader.errorCode;
      piece.line = reader.errorLine;
      piece.column = reader.errorColumn;
    } else {
      piece.message = e.what();
    }
  } catch (...) {
    piece.error = std::current_exception();
  }
}

void XmltvParser::Impl::Parallel::read(Piece& piece, GuideTextArena& arena) {
  const std::string_view bytes = piece.bytes;
  piece.newlines = countNewlines(bytes);
  const std::size_t lastNewline = bytes.find_last_of("\r\n");
  piece.tailBytes = lastNewline == std::string_view::npos ? bytes.size() : bytes.size() - lastNewline - 1;
  XML_Parser reuse = nullptr;
  {
    const std::lock_guard lock(mutex);
    if (!idleParsers.empty()) {
      reuse = idleParsers.back();
      idleParsers.pop_back();
    }
    if (!spareLogs.empty()) {
      piece.log = std::move(spareLogs.back());
      spareLogs.pop_back();
    }
  }
  piece.log->items.clear();
  piece.log->channels.clear();
  piece.log->channelAttributes.clear();
  try {
    Impl reader(sets, piece.log.get(), reuse);
    reuse = nullptr;  // the reader owns it now
    reader.textArena = &arena;
    try {
      if (!piece.first) reader.parse(open);
      // Expat copies what it is given into a buffer of its own: slices keep
      // that buffer small, and warm, instead of a fresh megabyte per piece.
      for (std::size_t at = 0; at < bytes.size(); at += kParserSliceBytes) {
        reader.parse(bytes.substr(at, kParserSliceBytes));
      }
      if (!piece.last) reader.parse(close);
      reader.parseEnd();
    } catch (...) {
      noteFailure(reader, piece);
    }
    XML_Parser done = std::exchange(reader.parser, nullptr);
    const std::lock_guard lock(mutex);
    if (idleParsers.size() < threads) {
      idleParsers.push_back(done);
    } else {
      XML_ParserFree(done);
    }
  } catch (...) {
    piece.error = std::current_exception();
  }
  piece.bytes.clear();
  const std::lock_guard lock(mutex);
  if (spare.size() < std::size_t{threads} + 2) spare.push_back(std::move(piece.bytes));
  piece.bytes = std::string();
}

void XmltvParser::Impl::Parallel::recycle(std::unique_ptr<PieceLog> log) {
  {
    const std::lock_guard lock(mutex);
    if (spareLogs.size() < std::size_t{threads} + 2) {
      spareLogs.push_back(std::move(log));
      return;
    }
  }
  log.reset();  // outside the lock
}

std::string XmltvParser::Impl::Parallel::spareBuffer() {
  const std::lock_guard lock(mutex);
  if (spare.empty()) return {};
  std::string buffer = std::move(spare.back());
  spare.pop_back();
  return buffer;
}

void XmltvParser::Impl::Parallel::start(Piece* piece) {
  if (workers.empty()) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the ones started do the work
      }
    }
  }
  if (workers.empty()) {
    GuideTextArena arena;
    read(*piece, arena);
    const std::lock_guard lock(mutex);
    piece->done = true;
    return;
  }
  {
    const std::lock_guard lock(mutex);
    queue.push_back(piece);
  }
  wake.notify_one();
}

void XmltvParser::Impl::Parallel::work() {
  GuideTextArena arena;
  for (;;) {
    Piece* piece = nullptr;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      piece = queue.front();
      queue.pop_front();
    }
    read(*piece, arena);
    {
      const std::lock_guard lock(mutex);
      piece->done = true;
    }
    ready.notify_all();
  }
}

bool XmltvParser::Impl::Parallel::isDone(Piece& piece) {
  const std::lock_guard lock(mutex);
  return piece.done;
}

void XmltvParser::Impl::Parallel::waitFor(Piece& piece) {
  std::unique_lock lock(mutex);
  ready.wait(lock, [&] { return piece.done; });
}

void XmltvParser::Impl::Parallel::stop() noexcept {
  {
    const std::lock_guard lock(mutex);
    stopping = true;
    queue.clear();
  }
  wake.notify_all();
  for (std::thread& worker : workers) worker.join();
  workers.clear();
}

namespace {

// Moves what one piece found into the guide, or throws how it failed, with
// its position in the whole document.
template <class Impl, class Par>
void takePiece(Impl& p, Par& par, Piece& piece) {
  if (piece.error) {
    try {
      std::rethrow_exception(piece.error);
    } catch (const std::exception& e) {
      p.failureMessage = e.what();
    } catch (...) {
      p.failureMessage = "error desconocido";
    }
    std::rethrow_exception(piece.error);
  }
  if (!piece.message.empty()) p.fail(piece.message);
  if (piece.code != XML_ERROR_NONE) {
    unsigned long column = piece.column;
    if (piece.line == 1 && !piece.first) {
      const unsigned long wrapper = par.open.size();
      column = static_cast<unsigned long>(par.columnsBefore) + (column > wrapper ? column - wrapper : 0);
    }
    p.fail(xmlErrorMessage(piece.code, static_cast<unsigned long>(par.linesBefore) + piece.line, column));
  }
  const bool copyTexts = p.filter.channelIds.has_value() || p.filter.channelNames.has_value();
  p.replay(*piece.log, copyTexts);
  par.recycle(std::move(piece.log));
  par.linesBefore += piece.newlines;
  par.columnsBefore = piece.newlines > 0 ? piece.tailBytes : par.columnsBefore + piece.tailBytes;
  ++par.taken;
}

}  // namespace

void XmltvParser::Impl::feedParallel(std::string_view chunk) {
  Parallel& par = *parallel;
  const auto takeFront = [&](bool wait) {
    while (!par.pieces.empty()) {
      Piece& front = *par.pieces.front();
      if (wait) {
        par.waitFor(front);
      } else if (!par.isDone(front)) {
        return;
      }
      takePiece(*this, par, front);
      par.pieces.pop_front();
      if (wait) return;
    }
  };
  const auto feedWhole = [&](std::string_view bytes) {
    try {
      if (par.whole->onlyBlank) par.whole->noteBlank(bytes);
      par.whole->parse(bytes);
    } catch (...) {
      failureMessage = par.whole->failureMessage.empty() ? "error desconocido" : par.whole->failureMessage;
      throw;
    }
  };
  const auto cut = [&](std::size_t offset) {
    auto piece = std::make_unique<Piece>();
    piece->first = par.cuts == 0;
    if (par.cuts == 0) {
      par.whole.reset();
      par.open = "<" + par.scanner.rootName() + ">";
      par.close = "</" + par.scanner.rootName() + ">";
    }
    // The piece takes the buffer; the few bytes after the cut move to another.
    std::string rest = par.spareBuffer();
    // Room for a whole piece and the slice that completes it, at once.
    rest.reserve(par.pieceBytes + par.pieceBytes / 4 + 1);
    rest.assign(par.waiting, offset);
    piece->bytes = std::move(par.waiting);
    piece->bytes.resize(offset);
    par.waiting = std::move(rest);
    par.scanner.cut(offset);
    // A bounded number of pieces wait: the feed slows to the readers' pace.
    while (par.pieces.size() > std::size_t{par.threads}) takeFront(true);
    par.start(piece.get());
    par.pieces.push_back(std::move(piece));
    ++par.cuts;
  };
  const auto feedTail = [&](std::string_view bytes) {
    if (par.tail->done) return;  // it failed; finish reports it
    try {
      // In slices, so that its parser sees markup grow as a stream would.
      for (std::size_t at = 0; at < bytes.size(); at += par.pieceBytes) {
        par.tailParser->parse(bytes.substr(at, par.pieceBytes));
      }
    } catch (...) {
      Parallel::noteFailure(*par.tailParser, *par.tail);
      par.tail->done = true;
      // Earlier pieces report their failures first.
      while (!par.pieces.empty()) takeFront(true);
      takePiece(*this, par, *par.tail);
    }
  };

  while (!chunk.empty()) {
    if (par.tail) {
      feedTail(chunk);
      return;
    }
    if (par.wholeOnly) {
      feedWhole(chunk);
      return;
    }
    const std::string_view slice = chunk.substr(0, std::max<std::size_t>(par.pieceBytes / 4, 1));
    chunk.remove_prefix(slice.size());
    if (par.whole) feedWhole(slice);
    par.waiting.append(slice);
    par.scanner.scan(par.waiting);
    const auto state = par.scanner.state();
    const bool canCut = state == XmltvSplitScanner::State::splittable && par.scanner.lastBoundary() > 0;
    if (canCut && par.waiting.size() >= par.pieceBytes) {
      cut(par.scanner.lastBoundary());
    } else if (state == XmltvSplitScanner::State::unsplittable || par.waiting.size() > kMaxWaitingBytes ||
               par.scanner.openMarkupBytes() > kMaxUnparsedBytes / 2) {
      // The rest goes to one parser: no place to cut, or markup so long
      // that only a parser fed as the bytes come can judge it.
      if (par.cuts == 0) {
        // Nothing cut yet: the whole parser goes on alone.
        par.wholeOnly = true;
        par.waiting = std::string();
        continue;
      }
      par.tail = std::make_unique<Piece>();
      par.tailParser = std::make_unique<Impl>(sets, par.tail->log.get());
      const std::string waiting = std::move(par.waiting);
      par.waiting.clear();
      feedTail(par.open);
      feedTail(waiting);
    }
    takeFront(false);
  }
}

XmltvParser::XmltvParser(EpgFilter filter) : XmltvParser(std::move(filter), Split{}) {}

XmltvParser::XmltvParser(EpgFilter filter, const Split& split)
    : impl_(std::make_unique<Impl>(std::make_shared<const FilterSets>(std::move(filter)), nullptr)) {
  unsigned threads = split.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  threads = std::min(threads, kMaxThreads);
  if (threads > 1) {
    impl_->parallel = std::make_unique<Impl::Parallel>(impl_->sets, threads, split.pieceBytes);
    impl_->parallel->whole = std::make_unique<Impl>(impl_->sets, nullptr);
  }
}

XmltvParser::~XmltvParser() = default;

void XmltvParser::feed(std::string_view chunk) {
  Impl& p = *impl_;
  if (!p.failureMessage.empty()) throw XmltvParseException(p.failureMessage);
  if (p.finished) throw std::logic_error("XmltvParser::feed after finish");
  if (p.parallel) {
    p.feedParallel(chunk);
    return;
  }
  if (p.onlyBlank) p.noteBlank(chunk);
  p.parse(chunk);
}

EpgGuide XmltvParser::finish() {
  Impl& p = *impl_;
  if (!p.failureMessage.empty()) throw XmltvParseException(p.failureMessage);
  if (p.finished) throw std::logic_error("XmltvParser::finish called twice");
  p.finished = true;
  if (p.parallel && p.parallel->whole) {
    Impl& whole = *p.parallel->whole;
    try {
      return whole.finishWhole();
    } catch (...) {
      p.failureMessage = whole.failureMessage.empty() ? "error desconocido" : whole.failureMessage;
      throw;
    }
  }
  if (p.parallel) {
    Impl::Parallel& par = *p.parallel;
    if (par.tail) {
      if (!par.tail->done) {
        try {
          par.tailParser->parseEnd();
        } catch (...) {
          Impl::Parallel::noteFailure(*par.tailParser, *par.tail);
        }
        par.tail->done = true;
      }
      par.tailParser.reset();
    } else {
      auto last = std::make_unique<Piece>();
      last->last = true;
      last->bytes = std::move(par.waiting);
      par.start(last.get());
      par.pieces.push_back(std::move(last));
      ++par.cuts;
    }
    while (!par.pieces.empty()) {
      par.waitFor(*par.pieces.front());
      takePiece(p, par, *par.pieces.front());
      par.pieces.pop_front();
    }
    if (par.tail) takePiece(p, par, *par.tail);
    par.stop();
    return p.pack();
  }
  return p.finishWhole();
}

bool XmltvParser::readOtherXml() const {
  const Impl& p = *impl_;
  // A feed is cut into pieces only under a tv root; until the first cut,
  // and when none comes, the whole parser reads every byte.
  const Impl* reader = p.parallel ? p.parallel->whole.get() : &p;
  if (reader == nullptr) return false;
  return reader->rootSeen && !reader->rootIsTv && !reader->guideElementSeen;
}

std::size_t XmltvParser::piecesRead() const { return impl_->parallel ? impl_->parallel->taken : 0; }

EpgGuide XmltvParser::parseBytes(std::string_view bytes, const EpgFilter& filter) {
  return parseBytes(bytes, filter, Split{});
}

EpgGuide XmltvParser::parseBytes(std::string_view bytes, const EpgFilter& filter, const Split& split) {
  XmltvParser parser(filter, split);
  parser.feed(bytes);
  return parser.finish();
}

}  // namespace tavero
