#pragma once
// Checks of an enum the views see (a Q_ENUM) against the core enum it
// mirrors, for the tests of the objects that map one onto the other.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMetaEnum>

#include <set>
#include <string>
#include <string_view>

namespace tavero::test {

/// Each core value in `all` maps (through toQml) to the view's value whose
/// key, without `prefix` and with its first letter lowered, is the core
/// value's name; and every value of the view's enum is the image of one of
/// them, so neither side has a value the other lacks.
template <typename Core, typename View, std::size_t N, typename Name, typename Map>
void expectMirroredByName(const Core (&all)[N], Name name, Map toQml, std::string_view prefix = {}) {
  const QMetaEnum meta = QMetaEnum::fromType<View>();
  std::set<int> reached;
  for (const Core value : all) {
    const View view = toQml(value);
    const char* key = meta.valueToKey(static_cast<int>(view));
    ASSERT_NE(key, nullptr) << name(value);
    std::string shown(key);
    ASSERT_EQ(shown.rfind(prefix, 0), 0u) << shown;
    shown.erase(0, prefix.size());
    if (!shown.empty()) shown[0] = static_cast<char>(shown[0] - 'A' + 'a');
    EXPECT_EQ(shown, name(value));
    reached.insert(static_cast<int>(view));
  }
  EXPECT_EQ(static_cast<int>(reached.size()), meta.keyCount()) << "a value of " << meta.name() << " maps to nothing";
  EXPECT_EQ(reached.size(), N) << "two core values share one value of " << meta.name();
}

/// The way back: every value of the view's enum returns to the core value
/// it came from, and a number outside the enum (QML passes plain numbers)
/// becomes `fallback`.
template <typename Core, typename View, std::size_t N, typename ToQml, typename ToCore>
void expectRoundTrip(const Core (&all)[N], ToQml toQml, ToCore toCore, Core fallback) {
  for (const Core value : all) EXPECT_EQ(toCore(toQml(value)), value);
  EXPECT_EQ(toCore(static_cast<View>(-1)), fallback);
  EXPECT_EQ(toCore(static_cast<View>(QMetaEnum::fromType<View>().keyCount() + 7)), fallback);
}

}  // namespace tavero::test
