/*
 * Turns DownloadRecord objects into ordered JSON and back, and checks the values a record derives
 * from its own fields. Two helpers supply the material: one returns a stored object that a test
 * alters before reading it, the other a record in memory that is written first and then read.
 * Reading answers with an optional, so a rejected object shows as an empty result. Each test
 * builds its own material and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "downloads/download_record.h"
#include "support/scoped_time_zone.h"
#include "util/iso_time.h"
#include "util/json.h"

namespace tavero {
namespace {

using test::ScopedTimeZone;

// Returns a new object at each call, so a caller may change it freely. It has no format,
// conversion, failure, logo, headers or validator, so a row that adds one of these tests that
// field alone.
OrderedJson baseObject() {
  return OrderedJson::parse(R"({"id":"src|movie:7","sourceId":"src","key":"movie:7","name":"Film","url":
    "http://h/movie/u/p/7.mkv","directory":"/home/u/Downloads","fileName":"Film.mkv","status":"done",
    "bytesDone":1000,"addedAt":"2024-05-01T18:30:00.000"})");
}

// Sets no status and no total, so the defaults show up in the written text. The 123456
// microseconds make lost precision visible: a time cut to milliseconds would come back as .123.
DownloadRecord sampleRecord() {
  return DownloadRecord(Channel("Film", "http://h/movie/u/p/7.mkv"), "/home/u/Downloads", "Film.mkv",
                        DownloadFormat::original, "src|movie:7", "movie:7", "src",
                        {.addedAt = localInstant(2024, 5, 1, 18, 30, 0) + std::chrono::microseconds(123'456)});
}

TEST(DownloadRecord, WritesOnlyWhatIsPresentAndReadsItBackToTheMicrosecond) {
  // Set before the record is built, so that building, writing and reading the local time all
  // happen in one zone.
  const ScopedTimeZone zone("Europe/Madrid");
  const DownloadRecord record = sampleRecord();
  const OrderedJson json = record.toJson();
  // Comparing the whole text pins the key order and the omissions together. Status and bytesDone
  // are written even at their initial values, while the original format, a conversion that was not
  // requested and a missing total leave no key behind.
  EXPECT_EQ(dumpJson(json),
            R"({"id":"src|movie:7","sourceId":"src","key":"movie:7","name":"Film","url":"http://h/movie/u/p/7.mkv",)"
            R"("directory":"/home/u/Downloads","fileName":"Film.mkv","status":"queued","bytesDone":0,)"
            R"("addedAt":"2024-05-01T18:30:00.123456"})");
  const auto back = DownloadRecord::fromJson(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->addedAt, record.addedAt);
  // The keys left out above must come back as the values that caused their omission, otherwise
  // leaving them out would lose information.
  EXPECT_EQ(back->format, DownloadFormat::original);
  EXPECT_EQ(back->conversion, ConversionState::notRequested);
  EXPECT_FALSE(back->channel.logo());
  EXPECT_FALSE(back->channel.group());
  EXPECT_TRUE(back->channel.headers().empty());

  // Every optional field set: written in the fixed order and read back.
  auto headers = std::make_shared<StringMap>(StringMap{{"Referer", "http://panel/"}, {"User-Agent", "VLC"}});
  // The values differ from the ones that are left out on writing, so that their keys appear. The
  // combination matters only for that, not as a state a download passes through.
  DownloadRecord full(Channel("Serie S01E02", "http://h/series/u/p/9.mp4",
                              Channel::Fields{.logo = "http://h/l.png", .group = "Dramas", .headers = headers}),
                      "/media/films", "Serie - S01E02.mp4", DownloadFormat::mp4Compatible, "src|series:9", "series:9",
                      "src",
                      {.status = DownloadStatus::failed,
                       .bytesDone = 5,
                       .bytesTotal = 10,
                       .failure = DownloadFailure::http,
                       .httpStatus = 404,
                       .conversion = ConversionState::noEncoder,
                       .conversionDetail = "Unknown encoder",
                       .addedAt = localInstant(2023, 1, 2, 3, 4, 5)});
  const OrderedJson fullJson = full.toJson();
  // Collected in iteration order, so a key that moved fails the comparison just as a missing one
  // does.
  std::vector<std::string> keys;
  for (const auto& [k, v] : fullJson.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "sourceId", "key", "name", "url", "logo", "group", "headers",
                                            "directory", "fileName", "status", "bytesDone", "bytesTotal", "failure",
                                            "httpStatus", "format", "conversion", "conversionDetail", "addedAt"}));
  // A time without a fraction still gets three digits, whereas the 123456 microseconds of the
  // sample needed six.
  EXPECT_EQ(fullJson["addedAt"], "2023-01-02T03:04:05.000");
  const auto fullBack = DownloadRecord::fromJson(fullJson);
  ASSERT_TRUE(fullBack);
  // Writing the record again compares all stored fields at once, including those no line here
  // names.
  EXPECT_EQ(dumpJson(fullBack->toJson()), dumpJson(fullJson));
  EXPECT_FALSE(fullBack->conversionProgress) << "progress of a conversion is never stored";
}

// A field falls back to a default where the record stays usable without it, as with format,
// conversion, headers and addedAt. A wrong status, url, name, failure or file location rejects the
// whole record.
TEST(DownloadRecord, ReadingIsTolerantWhereItMayBeAndStrictWhereItMustBe) {
  // Here change edits a fresh stored object and readable says whether a record must result. The
  // check is left empty where there will be no record to look at.
  struct Row {
    const char* name;
    std::function<void(OrderedJson&)> change;
    bool readable;
    std::function<void(const DownloadRecord&)> check;
  };
  // Converting a floating-point number that does not fit an integer type is undefined in C++, so
  // the range has to be tested first: 1e300 exceeds 64 bits and 1e12 exceeds a 32-bit int. The
  // addedAt row compares with the start of 2025, which tells the time of reading from the stored
  // 2024 date but needs a machine clock later than that.
  const std::vector<Row> rows = {
      {"status in other letter case", [](OrderedJson& j) { j["status"] = "Done"; }, false, {}},
      {"status missing", [](OrderedJson& j) { j.erase("status"); }, false, {}},
      {"url missing", [](OrderedJson& j) { j.erase("url"); }, false, {}},
      {"name not a string", [](OrderedJson& j) { j["name"] = 5; }, false, {}},
      {"format in other letter case", [](OrderedJson& j) { j["format"] = "MP4Compatible"; }, true,
       [](const DownloadRecord& r) { EXPECT_EQ(r.format, DownloadFormat::original); }},
      {"format of another type", [](OrderedJson& j) { j["format"] = 1; }, true,
       [](const DownloadRecord& r) { EXPECT_EQ(r.format, DownloadFormat::original); }},
      {"conversion unknown", [](OrderedJson& j) { j["conversion"] = "magic"; }, true,
       [](const DownloadRecord& r) { EXPECT_EQ(r.conversion, ConversionState::notRequested); }},
      {"conversion known", [](OrderedJson& j) { j["conversion"] = "audioConverted"; }, true,
       [](const DownloadRecord& r) { EXPECT_EQ(r.conversion, ConversionState::audioConverted); }},
      {"failure null", [](OrderedJson& j) { j["failure"] = nullptr; }, true,
       [](const DownloadRecord& r) { EXPECT_FALSE(r.failure); }},
      {"failure unknown", [](OrderedJson& j) { j["failure"] = "disk"; }, false, {}},
      {"failure known", [](OrderedJson& j) { j["failure"] = "noSpace"; }, true,
       [](const DownloadRecord& r) { EXPECT_EQ(r.failure, DownloadFailure::noSpace); }},
      {"logo null", [](OrderedJson& j) { j["logo"] = nullptr; }, true,
       [](const DownloadRecord& r) { EXPECT_FALSE(r.channel.logo()); }},
      {"logo a number", [](OrderedJson& j) { j["logo"] = 3; }, false, {}},
      {"fractional numbers truncate toward zero",
       [](OrderedJson& j) {
         // The negative number tells truncation from flooring: -7.8 becomes -7, where flooring
         // would give -8. It also shows that a negative total is accepted as read.
         j["bytesDone"] = 99.9;
         j["bytesTotal"] = -7.8;
         j["httpStatus"] = 404.5;
       },
       true,
       [](const DownloadRecord& r) {
         EXPECT_EQ(r.bytesDone, 99);
         EXPECT_EQ(r.bytesTotal, -7);
         EXPECT_EQ(r.httpStatus, 404);
       }},
      {"bytesDone absent", [](OrderedJson& j) { j.erase("bytesDone"); }, true,
       [](const DownloadRecord& r) { EXPECT_EQ(r.bytesDone, 0); }},
      {"a number of 1e300 does not fit", [](OrderedJson& j) { j["bytesTotal"] = 1e300; }, false, {}},
      {"an httpStatus beyond int", [](OrderedJson& j) { j["httpStatus"] = 1e12; }, false, {}},
      {"bytesDone a string", [](OrderedJson& j) { j["bytesDone"] = "12"; }, false, {}},
      {"headers turned into text",
       [](OrderedJson& j) { j["headers"] = OrderedJson::parse(R"({"X-Num":5,"X-Flag":true,"Referer":"r"})"); }, true,
       [](const DownloadRecord& r) {
         EXPECT_EQ(r.channel.headers(), (StringMap{{"Referer", "r"}, {"X-Flag", "true"}, {"X-Num", "5"}}));
       }},
      {"headers not an object", [](OrderedJson& j) { j["headers"] = "Referer: r"; }, true,
       [](const DownloadRecord& r) { EXPECT_TRUE(r.channel.headers().empty()); }},
      {"addedAt unparsable gives the time of reading", [](OrderedJson& j) { j["addedAt"] = "yesterday"; }, true,
       [](const DownloadRecord& r) { EXPECT_GT(r.addedAt, localInstant(2025, 1, 1, 0, 0, 0)); }},
      // The manager deletes files by directory and fileName.
      {"fileName with a slash", [](OrderedJson& j) { j["fileName"] = "../../.bashrc"; }, false, {}},
      {"fileName ..", [](OrderedJson& j) { j["fileName"] = ".."; }, false, {}},
      {"fileName .", [](OrderedJson& j) { j["fileName"] = "."; }, false, {}},
      {"fileName with NUL", [](OrderedJson& j) { j["fileName"] = std::string("a\0b", 3); }, false, {}},
      {"fileName empty", [](OrderedJson& j) { j["fileName"] = ""; }, false, {}},
      {"directory relative", [](OrderedJson& j) { j["directory"] = "Downloads"; }, false, {}},
      {"a dotted name is one component", [](OrderedJson& j) { j["fileName"] = "..Film..mkv"; }, true,
       [](const DownloadRecord& r) { EXPECT_EQ(r.fileName, "..Film..mkv"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OrderedJson json = baseObject();
    row.change(json);
    const auto record = DownloadRecord::fromJson(json);
    // An ASSERT leaves the test function, so the first row with the wrong outcome ends the loop
    // and later rows do not run.
    ASSERT_EQ(record.has_value(), row.readable);
    // Calling an empty std::function throws, hence the second condition.
    if (record && row.check) row.check(*record);
  }
  EXPECT_FALSE(DownloadRecord::fromJson(OrderedJson::array()));
  EXPECT_FALSE(DownloadRecord::fromJson(OrderedJson("text")));
}

// The validator of the partial file is stored only when there is one, and
// records from before it existed, or with one that cannot be read, still load
// (a resume then asks without a condition).
TEST(DownloadRecord, ThePartialFilesValidatorIsStoredWhenPresent) {
  // An empty validator here means that the key must be absent from the JSON, not present as null.
  struct Row {
    const char* name;
    std::optional<std::string> validator;
  };
  // The quotation marks are part of the ETag and must survive JSON escaping unchanged.
  const std::vector<Row> rows = {
      {"none", std::nullopt}, {"ETag", "\"5f2-abc\""}, {"Last-Modified", "Mon, 01 Jan 2024 10:00:00 GMT"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DownloadRecord record = sampleRecord();
    record.bytesTotal = 1000;
    record.validator = row.validator;
    const OrderedJson json = record.toJson();
    EXPECT_EQ(json.contains("validator"), row.validator.has_value());
    if (row.validator) {
      EXPECT_EQ(json["validator"], *row.validator);
      std::vector<std::string> keys;
      for (const auto& [k, v] : json.items()) keys.push_back(k);
      // The sample has no logo, group or headers, so id to bytesDone take places 0 to 8,
      // bytesTotal takes 9 and the validator 10. This is why the total is set above.
      EXPECT_EQ(keys.at(10), "validator") << "after bytesTotal";
    }
    const auto back = DownloadRecord::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->validator, row.validator);
    EXPECT_EQ(dumpJson(back->toJson()), dumpJson(json));
  }

  // Values that are not text count as no validator; unlike a logo of the wrong type, they do not
  // cost the record.
  for (const auto& [name, value] : std::vector<std::pair<const char*, OrderedJson>>{
           {"null", nullptr}, {"a number", 5}, {"an object", OrderedJson::object()}}) {
    SCOPED_TRACE(name);
    OrderedJson json = baseObject();
    json["validator"] = value;
    const auto record = DownloadRecord::fromJson(json);
    ASSERT_TRUE(record) << "the record is kept";
    EXPECT_FALSE(record->validator);
  }
  const auto old = DownloadRecord::fromJson(baseObject());
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->validator);
}

// One record is changed step by step, so each check depends on the assignments before it.
TEST(DownloadRecord, ProgressBusyAndId) {
  DownloadRecord record = sampleRecord();
  // The parts are joined with a bar, and a bar inside the source id stays as it is.
  EXPECT_EQ(DownloadRecord::idOf("a|b", "movie:1"), "a|b|movie:1");
  EXPECT_FALSE(record.progress()) << "no total";
  // A total of zero must give no progress, since it cannot serve as a divisor.
  record.bytesTotal = 0;
  EXPECT_FALSE(record.progress()) << "total 0";
  record.bytesDone = 250;
  record.bytesTotal = 1000;
  EXPECT_DOUBLE_EQ(*record.progress(), 0.25);
  record.bytesDone = 1500;
  // 1500 of 1000 bytes would be 1.5; the result is capped at 1.
  EXPECT_DOUBLE_EQ(*record.progress(), 1.0);
  const std::vector<std::pair<DownloadStatus, bool>> busy = {
      {DownloadStatus::queued, true},  {DownloadStatus::downloading, true}, {DownloadStatus::interrupted, false},
      {DownloadStatus::failed, false}, {DownloadStatus::converting, true},  {DownloadStatus::done, false}};
  for (const auto& [status, expected] : busy) {
    record.status = status;
    EXPECT_EQ(record.isBusy(), expected) << downloadStatusName(status);
    // Name and status must map back to each other, because a record whose status name is not
    // recognised cannot be read.
    EXPECT_EQ(downloadStatusNamed(downloadStatusName(status)), status);
  }
}

}  // namespace
}  // namespace tavero
