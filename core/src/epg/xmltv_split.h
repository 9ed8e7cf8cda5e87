#pragma once
// Where an XMLTV document can be cut so that separate expat parsers read the
// pieces: just before a start tag that is a direct child of the root, outside
// comments, CDATA sections and processing instructions. Only the parser uses
// it (xmltv_parser.cpp).

#include <cstddef>
#include <string>
#include <string_view>

namespace tavero {

/// Reads a document's bytes as they arrive, tracking just enough of XML to
/// know the element depth: comments, CDATA sections, processing
/// instructions, the document type declaration and quoted attribute values
/// are skipped whole. It never decides whether the document is well formed;
/// the parsers do. Pieces cut at its boundaries are each balanced when the
/// document is, so each piece wrapped in the root's tags is a document that
/// parses alone exactly as it does in place.
///
/// A document is left whole (`unsplittable`) when pieces could read it
/// differently: a root other than `tv` (the copy wrapped around a piece has
/// no attributes, and a root such as `programme` or `channel` means
/// something through them), a document type declaration with an internal
/// subset (entity declarations), a standalone declaration, or markup the
/// scanner cannot place (which a parser rejects anyway).
class XmltvSplitScanner {
 public:
  enum class State {
    prolog,        ///< the root's start tag has not ended yet
    splittable,    ///< inside or after the root; boundaries are reported
    unsplittable,  ///< read the rest as one piece
  };

  /// Scans the bytes of `text` not scanned yet. `text` holds every byte
  /// since the last cut (see cut), and grows only by appending. A construct
  /// cut off at the end is resumed by the next call.
  void scan(std::string_view text);

  State state() const { return state_; }
  /// The root element's name, once state() is no longer prolog.
  const std::string& rootName() const { return rootName_; }
  /// Offset in the scanned text of the last boundary found, 0 when none.
  std::size_t lastBoundary() const { return boundary_; }

  /// Bytes of the markup (tag, comment, processing instruction or
  /// declaration) still open at the end of the scanned text, 0 when none.
  std::size_t openMarkupBytes() const;

  /// The text's first `offset` bytes (a boundary) were taken away.
  void cut(std::size_t offset);

 private:
  enum class Mode { content, comment, cdata, pi, doctype, tag };

  void endTag(std::string_view text);

  State state_ = State::prolog;
  Mode mode_ = Mode::content;
  std::size_t pos_ = 0;        // next byte to read
  std::size_t markStart_ = 0;  // start of the construct being read
  char quote_ = 0;             // open quote inside a tag or declaration
  bool closing_ = false;       // the tag is an end tag
  char lastInTag_ = 0;         // last non-blank byte of the tag so far
  long depth_ = 0;             // open elements
  std::size_t boundary_ = 0;
  std::string rootName_;
};

}  // namespace tavero
