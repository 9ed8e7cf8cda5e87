#pragma once
// Detection of adult content from a category or group name. The parental
// controller, the channel index and the settings view all decide with this
// one function, so they always agree.

#include <optional>
#include <string>
#include <string_view>

namespace tavero {

/// Whether a label looks adult. Nothing, or a text that is blank, gives
/// false. Otherwise the text is trimmed and folded (foldLabel); a folded text
/// containing "adult swim" (a cartoon channel) gives false; otherwise the
/// result is whether a keyword stands in it as a whole word: xxx; any word
/// beginning with porn, adult or erotic; sexo, sexy, sex; hentai; playboy;
/// "+18" or "+ 18"; "18+" or "18 +"; "mayores de 18" with any white space
/// between the words. A keyword is whole when neither the character before
/// nor the one after it is a lower-case ASCII letter or a digit ("essex",
/// "sexual", "xxxl" and "+180" do not count; "xxx_hd" does). Linear in the
/// label's length; pure and thread-safe.
[[nodiscard]] bool isAdultLabel(std::optional<std::string_view> label);

/// The normal form isAdultLabel matches on: full lower case, then á à ä â ã
/// to a, é è ë ê to e, í ì ï î to i, ó ò ö ô õ to o, ú ù ü û to u, ñ to n and
/// ç to c, whether each is one character or a letter followed by its
/// combining mark (U+0300 U+0301 U+0302 U+0303 U+0308 U+0327); every other
/// character is kept ("Ñoño" gives "nono", "ø" stays).
[[nodiscard]] std::string foldLabel(std::string_view text);

}  // namespace tavero
