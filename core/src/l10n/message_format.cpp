/*
 * Expands a message pattern in a single left-to-right pass with a small recursive renderer. render
 * copies literal text and hands each balanced brace group to placeholder, which inserts an
 * argument, formats a number, or lets choice pick a case. choice calls render again on the chosen
 * body, so cases may contain further placeholders. Everything is appended to one output string,
 * and positions are offsets into the one pattern.
 */
#include "l10n/message_format.h"

#include <cmath>
#include <optional>

#include "l10n/number_format.h"
#include "l10n/plural_rules.h"
#include "util/ascii.h"

namespace tavero {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// '@' counts as a name character, so an argument name may contain it.
bool isNameChar(char c) { return isAsciiAlnum(c) || c == '@'; }

class Renderer {
 public:
  Renderer(AppLanguage language, std::string_view pattern, std::span<const MessageArg> args)
      : language_(language), p_(pattern), args_(args) {}

  // Single use: the output is moved out, and a second call would not start from a defined string.
  std::string run() {
    render(0, p_.size());
    return std::move(out_);
  }

 private:
  // Position of the '}' that closes the '{' at `open`, or npos when it is
  // not closed before `end`.
  std::size_t matchBrace(std::size_t open, std::size_t end) const {
    // Nested groups raise the depth, so the brace found is the partner of the first one. In
    // "{a{b}c}" from 0 the depth goes 1, 2, 1, 0 and the result is 6.
    int depth = 0;
    for (std::size_t i = open; i < end; ++i) {
      if (p_[i] == '{') {
        ++depth;
      } else if (p_[i] == '}' && --depth == 0) {
        return i;
      }
    }
    return std::string_view::npos;
  }

  void render(std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end) {
      const std::size_t brace = p_.find('{', i);
      // find searches the whole pattern, not just this range, so a brace at or beyond end belongs
      // to an enclosing text and must be ignored.
      if (brace == std::string_view::npos || brace >= end) {
        out_.append(p_.substr(i, end - i));
        return;
      }
      out_.append(p_.substr(i, brace - i));
      const std::size_t close = matchBrace(brace, end);
      // An unclosed brace makes the rest of the range literal. A stray '}' outside a group is
      // likewise copied as text.
      if (close == std::string_view::npos) {
        out_.append(p_.substr(brace, end - brace));
        return;
      }
      placeholder(brace, close);
      i = close + 1;
    }
  }

  void skipSpaces(std::size_t& i, std::size_t end) const {
    while (i < end && isSpace(p_[i])) ++i;
  }

  std::string_view word(std::size_t& i, std::size_t end) const {
    const std::size_t start = i;
    while (i < end && isNameChar(p_[i])) ++i;
    return p_.substr(start, i - start);
  }

  const MessageArg* find(std::string_view name) const {
    for (const MessageArg& arg : args_) {
      if (arg.name == name) return &arg;
    }
    return nullptr;
  }

  // A double is not converted, even 2.0, so a plural given one uses its "other" case.
  std::optional<std::int64_t> wholeNumber(const MessageArg* arg) const {
    if (arg == nullptr) return std::nullopt;
    if (const auto* n = std::get_if<std::int64_t>(&arg->value)) return *n;
    return std::nullopt;
  }

  void appendPlain(const MessageArg& arg) {
    if (const auto* text = std::get_if<std::string_view>(&arg.value)) {
      out_.append(*text);
    } else if (const auto* n = std::get_if<std::int64_t>(&arg.value)) {
      out_.append(plainDigits(*n));
    } else {
      out_.append(formatOneDecimal(language_, std::get<double>(arg.value)));
    }
  }

  // The text between the braces at `open` and `close`.
  void placeholder(std::size_t open, std::size_t close) {
    std::size_t i = open + 1;
    skipSpaces(i, close);
    const std::string_view name = word(i, close);
    skipSpaces(i, close);
    const MessageArg* arg = find(name);
    if (i == close) {
      if (arg != nullptr) {
        appendPlain(*arg);
      } else {
        copyOut(open, close);
      }
      return;
    }
    if (p_[i] != ',') {
      copyOut(open, close);
      return;
    }
    ++i;
    skipSpaces(i, close);
    const std::string_view kind = word(i, close);
    skipSpaces(i, close);
    // The comma after the kind is optional.
    if (i < close && p_[i] == ',') ++i;
    skipSpaces(i, close);
    if (kind == "number") {
      number(arg, i, close, open);
    } else if (kind == "plural" || kind == "select") {
      choice(kind == "plural", arg, i, close);
    } else {
      copyOut(open, close);
    }
  }

  void copyOut(std::size_t open, std::size_t close) { out_.append(p_.substr(open, close - open + 1)); }

  void number(const MessageArg* arg, std::size_t i, std::size_t close, std::size_t open) {
    std::size_t end = close;
    while (end > i && isSpace(p_[end - 1])) --end;
    const std::string_view style = p_.substr(i, end - i);
    if (arg == nullptr) {
      copyOut(open, close);
      return;
    }
    const auto* decimal = std::get_if<double>(&arg->value);
    const std::optional<std::int64_t> whole = wholeNumber(arg);
    if (style == "grouped" && whole) {
      out_.append(formatGroupedInteger(language_, *whole));
    } else if (style == "0.0" && (decimal != nullptr || whole)) {
      // A whole number is accepted here too and widened, so 3 is shown with one fraction digit.
      out_.append(formatOneDecimal(language_, decimal != nullptr ? *decimal : static_cast<double>(*whole)));
    } else {
      // An unknown style, or "grouped" with text or a double, falls back to the argument's plain
      // form.
      appendPlain(*arg);
    }
  }

  // Calls visit(label, bodyBegin, bodyEnd) for each "label{body}" case
  // between i and close.
  template <typename Visit>
  void forEachCase(std::size_t i, std::size_t close, Visit visit) const {
    // Stops at the first label without a closed body; cases before it have already been visited.
    while (true) {
      skipSpaces(i, close);
      if (i >= close) return;
      const std::size_t labelStart = i;
      while (i < close && !isSpace(p_[i]) && p_[i] != '{' && p_[i] != '}') ++i;
      const std::string_view label = p_.substr(labelStart, i - labelStart);
      if (i >= close || p_[i] != '{') return;
      const std::size_t caseClose = matchBrace(i, close);
      if (caseClose == std::string_view::npos) return;
      visit(label, i + 1, caseClose);
      i = caseClose + 1;
    }
  }

  void choice(bool plural, const MessageArg* arg, std::size_t i, std::size_t close) {
    std::string_view wanted = "other";
    // Declared outside the branch because wanted may view it until the cases have been compared.
    std::string digits;
    const std::optional<std::int64_t> whole = wholeNumber(arg);
    if (plural) {
      if (whole) {
        PluralForms supplied;
        // A first pass gathers the forms the text offers, so the selection knows them before a
        // body is chosen. For English "one{{n} day} other{{n} days}" with n = 1, "one" is wanted
        // and its body renders as "1 day".
        forEachCase(i, close, [&](std::string_view label, std::size_t, std::size_t) {
          if (auto form = pluralFormOfName(label)) supplied.add(*form);
        });
        wanted = pluralFormName(selectPluralForm(language_, *whole, supplied));
      }
    } else if (arg != nullptr) {
      if (const auto* text = std::get_if<std::string_view>(&arg->value)) {
        wanted = *text;
      } else if (whole) {
        digits = plainDigits(*whole);
        wanted = digits;
      }
    }
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t chosenBegin = kNone, chosenEnd = kNone, otherBegin = kNone, otherEnd = kNone;
    // The first of duplicate labels wins. The "other" body is noted in the same pass as the
    // fallback; if neither exists, nothing is appended.
    forEachCase(i, close, [&](std::string_view label, std::size_t begin, std::size_t end) {
      if (label == wanted && chosenBegin == kNone) {
        chosenBegin = begin;
        chosenEnd = end;
      }
      if (label == "other" && otherBegin == kNone) {
        otherBegin = begin;
        otherEnd = end;
      }
    });
    if (chosenBegin != kNone) {
      render(chosenBegin, chosenEnd);
    } else if (otherBegin != kNone) {
      render(otherBegin, otherEnd);
    }
  }

  AppLanguage language_;
  // The pattern and arguments are borrowed, so they must outlive the renderer.
  std::string_view p_;
  std::span<const MessageArg> args_;
  std::string out_;
};

}  // namespace

std::string formatMessage(AppLanguage language, std::string_view pattern, std::span<const MessageArg> args) {
  return Renderer(language, pattern, args).run();
}

}  // namespace tavero
