#pragma once
// Pieces of compact JSON text written straight into a string, for files too
// large to build as a JSON document first (a document costs several times
// the size of its text).

#include <cstdint>
#include <string>
#include <string_view>

namespace tavero {

/// Appends text as a JSON string with its quotes. '"', '\\' and control
/// characters are escaped the way nlohmann::json writes them; text that is
/// not valid UTF-8 is written with U+FFFD in place of each ill-formed
/// sequence, so the output is always valid JSON.
void appendJsonString(std::string& out, std::string_view text);

/// Appends a finite real as the shortest text that reads back as the same
/// value (an integral value with ".0"); a NaN or an infinity is written as
/// null, JSON having no form for them.
void appendJsonReal(std::string& out, double value);

/// Appends an integer in decimal.
void appendJsonInteger(std::string& out, std::int64_t value);

}  // namespace tavero
