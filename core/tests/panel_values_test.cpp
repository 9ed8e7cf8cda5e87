/*
 * Pins down how loosely typed JSON panel fields turn into text, ids, integers, reals and ratings.
 * Table rows of JSON text are parsed, a field is taken out as a PanelValue, and each reader's
 * answer is compared with the row. A missing, null or unusable value comes back as an empty
 * optional, not as a default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "sources/panel_values.h"
#include "util/json.h"

namespace tavero {
namespace {

// Each row is the JSON text of the field "v" of a panel object (empty: the
// field is absent) and what each reading rule makes of it.
TEST(PanelValues, TextIdAndIntegerRules) {
  struct Row {
    std::string json;
    std::optional<std::string> text;
    // An id drops a zero fraction from a JSON number, so 2019.0 and 2019 give the same id, while
    // 12.5 keeps its digits. A whole double beyond the signed 64-bit range, such as 1e20, has text
    // but no id.
    std::optional<std::string> id;
    // A JSON number is cut towards zero (-12.7 gives -12), but a string must be a plain decimal
    // integer after trimming, so "12.5" in quotes gives nothing although the bare 12.5 gives 12.
    std::optional<std::int64_t> integer;
  };
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const Row rows[] = {
      {"12", "12", "12", 12},
      {R"("12")", "12", "12", 12},
      {"12.0", "12.0", "12", 12},
      {"2019.0", "2019.0", "2019", 2019},
      {R"("12.5")", "12.5", "12.5", std::nullopt},
      {"12.5", "12.5", "12.5", 12},
      {"-12.7", "-12.7", "-12.7", -12},
      {R"("  12 ")", "12", "12", 12},
      {R"("+42")", "+42", "+42", 42},
      {R"("-0")", "-0", "-0", 0},
      {R"("0x1F")", "0x1F", "0x1F", std::nullopt},
      {R"("1e3")", "1e3", "1e3", std::nullopt},
      {R"("12abc")", "12abc", "12abc", std::nullopt},
      {R"("")", std::nullopt, std::nullopt, std::nullopt},
      {R"(" \t ")", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
      {"[12]", std::nullopt, std::nullopt, std::nullopt},
      {R"({"a":12})", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"0.1", "0.1", "0.1", 0},
      {"1.5e-7", "1.5e-7", "1.5e-7", 0},
      {"0.000001", "0.000001", "0.000001", 0},
      {"1e20", "100000000000000000000.0", std::nullopt, std::nullopt},
      {"1e21", "1e+21", std::nullopt, std::nullopt},
      // Huge numbers: out of range counts as missing, never a wrapped value.
      {"1e300", "1e+300", std::nullopt, std::nullopt},
      {"-1e300", "-1e+300", std::nullopt, std::nullopt},
      {"9.3e18", "9300000000000000000.0", std::nullopt, std::nullopt},
      {"9223372036854775807", "9223372036854775807", "9223372036854775807", kMax},
      {"-9223372036854775808", "-9223372036854775808", "-9223372036854775808", kMin},
      {"18446744073709551615", "18446744073709551615", "18446744073709551615", std::nullopt},
      {R"("9223372036854775807")", "9223372036854775807", "9223372036854775807", kMax},
      {R"("-9223372036854775808")", "-9223372036854775808", "-9223372036854775808", kMin},
      {R"("9223372036854775808")", "9223372036854775808", "9223372036854775808", std::nullopt},
      {R"("99999999999999999999999")", "99999999999999999999999", "99999999999999999999999", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json.empty() ? "(absent)" : row.json);
    // The row text is spliced into an object, so 12.0 becomes {"v":12.0} and keeps its JSON type;
    // an empty row becomes {} and exercises the absent field.
    const std::optional<OrderedJson> object = parseJson(row.json.empty() ? "{}" : R"({"v":)" + row.json + "}");
    ASSERT_TRUE(object.has_value());
    const PanelValue value = panelField(*object, "v");
    EXPECT_EQ(readPanelText(value), row.text);
    EXPECT_EQ(readPanelId(value), row.id);
    EXPECT_EQ(readPanelInteger(value), row.integer);
  }
}

TEST(PanelValues, NonFiniteNumbersAreMissing) {
  // These values go straight into a PanelValue because JSON has no way to spell them.
  for (const double number :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(number);
    const PanelValue value = number;
    EXPECT_EQ(readPanelText(value), std::nullopt);
    EXPECT_EQ(readPanelId(value), std::nullopt);
    EXPECT_EQ(readPanelInteger(value), std::nullopt);
    EXPECT_EQ(readPanelReal(value), std::nullopt);
  }
}

TEST(PanelValues, FieldsOfNonObjectsAreMissing) {
  // The object holding "v" sits inside the array, so this also shows that panelField does not
  // search the elements.
  const std::optional<OrderedJson> array = parseJson(R"([{"v":1}])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(readPanelText(panelField(*array, "v")), std::nullopt);
  // The plain (sorted) JSON type reads the same way.
  const nlohmann::json plain = {{"v", 12.0}};
  EXPECT_EQ(readPanelId(panelField(plain, "v")), "12");
}

TEST(PanelValues, RatingPrefersTenBasedAndCapsAtTen) {
  // The ten-based rating wins whenever it reads as a positive number, even against a different
  // five-based one (8 and 1 give 8). Otherwise the five-based value is doubled, so "0" with "3.6"
  // gives 7.2. The cap applies after doubling too: 6 becomes 12 and is reported as 10. The text
  // "1e400" overflows a double and counts as unusable, whereas the number 1e300 is merely capped.
  struct Row {
    std::string rating;  // JSON text, empty: absent
    std::string rating5Based;
    std::optional<double> expected;
  };
  const Row rows[] = {
      {R"("7.2")", "", 7.2},
      {"8", "1", 8.0},
      {R"(" 6.5 ")", "", 6.5},
      {R"("12")", "", 10.0},
      {"1e300", "", 10.0},
      {R"("0")", "3.6", 7.2},
      {"", R"("4")", 8.0},
      {"-3", "2", 4.0},
      {R"("abc")", "6", 10.0},
      {R"("NaN")", "4", 8.0},
      {R"("Infinity")", "2", 4.0},
      {R"("1e400")", "2", 4.0},
      {R"("0x10")", "2", 4.0},
      {R"(".5")", "", 0.5},
      {R"("5.")", "", 5.0},
      {R"("+2e0")", "", 2.0},
      {R"("NaN")", R"("NaN")", std::nullopt},
      {"0", "0", std::nullopt},
      {R"("")", R"("")", std::nullopt},
      {"null", "true", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rating + " / " + row.rating5Based);
    OrderedJson object = OrderedJson::object();
    // An empty row text leaves the key out altogether; any other must be valid JSON, as the parse
    // result is dereferenced unchecked.
    if (!row.rating.empty()) object["rating"] = *parseJson(row.rating);
    if (!row.rating5Based.empty()) object["rating_5based"] = *parseJson(row.rating5Based);
    const std::optional<double> rating = readPanelRating(object);
    ASSERT_EQ(rating.has_value(), row.expected.has_value());
    if (rating) {
      EXPECT_DOUBLE_EQ(*rating, *row.expected);
    }
  }
  // A NaN number (only possible outside JSON text) never counts either.
  EXPECT_EQ(readPanelRating(PanelValue{std::nan("")}, PanelValue{std::int64_t{3}}), std::optional<double>(6.0));
}

TEST(PanelValues, RealTextReadsBackAsTheSameNumber) {
  // The list spans hard cases: the smallest subnormal, the largest finite double, a third, and
  // 2^52 + 1, where neighbouring doubles are exactly 1 apart and a lost digit would give another
  // number.
  for (const double value : {0.1, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308, -2.5e-10, 4503599627370497.0}) {
    SCOPED_TRACE(value);
    const std::optional<std::string> text = realText(value);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(std::strtod(text->c_str(), nullptr), value) << *text;
  }
}

}  // namespace
}  // namespace tavero
