// Decisions of the theme and of the dialog kit that differ between the
// desktop and TV modes or between tones.

#include <gtest/gtest.h>

#include <QColor>
#include <QVariant>

#include <string>

#include "theme/app_theme.h"
#include "widgets/reader_kit.h"

namespace tavero {
namespace {

// One theme object goes through both modes in turn, so each row also checks that the switch
// updates values already read in the previous mode.
TEST(ThemeAndKitTest, TelevisionMakesSurfacesOpaqueAndFocusVisible) {
  AppTheme theme;
  int changes = 0;
  QObject::connect(&theme, &AppTheme::televisionChanged, [&] { ++changes; });
  struct Row {
    bool television;
    int dialogAlpha, menuAlpha, focusAlpha;
    qreal focusedBorder;
    int overlayAlpha;
    QRgb selectedRow;
    int outlinedBorder;
  };
  // Alphas run from 0 to 255: 0xE6 is 230, about 90% opaque, and 0xFF lets nothing through. The
  // desktop row must stay first for the change count below.
  const Row rows[] = {{false, 0xE6, 0xF2, 0, 1.5, 0, 0xFF1F2457, 0}, {true, 0xFF, 0xFF, 71, 4.0, 46, 0xFFFF5FC8, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.television ? "tv" : "desktop");
    // A new theme starts in desktop mode, so the first row changes nothing and the second gives
    // the one signal counted after the loop.
    theme.setTelevision(row.television);
    EXPECT_EQ(theme.dialogColor().alpha(), row.dialogAlpha);
    EXPECT_EQ(theme.menuColor().alpha(), row.menuAlpha);
    EXPECT_EQ(theme.focusColor().alpha(), row.focusAlpha);
    EXPECT_EQ(theme.inputBorderWidth(true, false), row.focusedBorder);
    EXPECT_EQ(theme.inputBorderWidth(false, true), 1.0);
    EXPECT_EQ(theme.focusedOverlay().alpha(), row.overlayAlpha);
    // With alpha 0 the overlay's hue can't be seen, so it is left unchecked. rgb() reports alpha
    // as 0xFF whatever the colour holds, so 46 doesn't upset this comparison.
    if (row.overlayAlpha > 0) {
      EXPECT_EQ(theme.focusedOverlay().rgb(), 0xFFFF5FC8);
    }
    EXPECT_EQ(theme.selectedRowColor().rgba(), row.selectedRow);
    EXPECT_EQ(theme.outlinedBorderWidth(), row.outlinedBorder);
  }
  EXPECT_EQ(changes, 1);
  // Setting the mode already in force must not emit again.
  theme.setTelevision(true);
  EXPECT_EQ(changes, 1);
  // An error wins over focus.
  EXPECT_EQ(theme.inputBorderColor(true, true), theme.property("red").value<QColor>());
  EXPECT_EQ(theme.inputBorderColor(true, false), theme.property("pink").value<QColor>());
  EXPECT_EQ(theme.inputBorderColor(false, false), theme.property("outline").value<QColor>());
  // Opacity outside 0 to 1 is clamped: 2.0 gives 255 and -1.0 gives 0.
  EXPECT_EQ(AppTheme::withAlpha(QColor(Qt::white), 2.0).alpha(), 255);
  EXPECT_EQ(AppTheme::withAlpha(QColor(Qt::white), -1.0).alpha(), 0);
}

TEST(ThemeAndKitTest, TonesDecideAccentFirstFocusAndFallbackIcon) {
  struct Row {
    int tone;
    QRgb accent;
    bool firstOnTv;
    const char* icon;
  };
  // The last two rows are values outside the known tones; they must give the same results as
  // Brand.
  const Row rows[] = {
      {ReaderTone::Brand, 0xFFFF5FC8, false, "info"},
      {ReaderTone::Info, 0xFF7C6CFF, false, "info"},
      {ReaderTone::Warning, 0xFFF6C85F, true, "info"},
      {ReaderTone::Danger, 0xFFFF6B7A, true, "error"},
      {ReaderTone::Success, 0xFF4ADE9B, false, "info"},
      {-1, 0xFFFF5FC8, false, "info"},
      {99, 0xFFFF5FC8, false, "info"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.tone));
    EXPECT_EQ(ReaderKit::accent(row.tone).rgba(), row.accent);
    EXPECT_EQ(ReaderKit::focusFirstAction(row.tone, true), row.firstOnTv);
    // On the desktop the default (last) action always takes the first focus.
    EXPECT_FALSE(ReaderKit::focusFirstAction(row.tone, false));
    EXPECT_EQ(ReaderKit::noticeFallbackIcon(row.tone).toStdString(), row.icon);
  }
  // Cards follow the same alphas as the theme's dialogs: opaque on TV, 230 on the desktop.
  EXPECT_EQ(ReaderKit::cardColor(true).alpha(), 255);
  EXPECT_EQ(ReaderKit::cardColor(false).alpha(), 0xE6);
}

}  // namespace
}  // namespace tavero
