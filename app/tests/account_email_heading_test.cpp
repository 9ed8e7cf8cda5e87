// The settings' e-mail heading: which layout each width gets, where the
// e-mail is split, and the view in a window at those widths.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <memory>

#include "l10n/l10n.h"
#include "store/key_value_store.h"
#include "support/qt_wait.h"
#include "widgets/account_email_heading.h"

namespace tavero {
namespace {

using test::waitFor;

TEST(AccountEmailHeading, LayoutFollowsWhatFits) {
  struct Case {
    double full, email, available;
    bool hasAt;
    AccountEmailLayout expected;
  };
  const Case cases[] = {
      {300, 200, 300, true, AccountEmailLayout::oneLine},        // exactly fits
      {300, 200, 500, false, AccountEmailLayout::oneLine},       // no "@" needed for one line
      {300, 200, 299, true, AccountEmailLayout::labelAndEmail},  // the e-mail alone fits
      {300, 200, 200, true, AccountEmailLayout::labelAndEmail},
      {300, 200, 199, true, AccountEmailLayout::labelAndSplit},  // split after the "@"
      {300, 200, 0, true, AccountEmailLayout::labelAndSplit},
      {300, 200, 199, false, AccountEmailLayout::labelAndEmail},  // nothing to split at: cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accountEmailLayout(c.full, c.email, c.available, c.hasAt), c.expected)
        << c.full << " " << c.email << " in " << c.available << " at " << c.hasAt;
  }
}

TEST(AccountEmailHeading, SplitsAfterTheFirstAt) {
  struct Case {
    const char* email;
    const char* local;
    const char* domain;
  };
  const Case cases[] = {
      {"ana@example.com", "ana@", "example.com"},
      {"\"a@b\"@example.com", "\"a@", "b\"@example.com"},  // the first "@", even quoted
      {"@example.com", "@", "example.com"},
      {"ana@", "ana@", ""},
      {"no-at-here", "no-at-here", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const AccountEmailParts parts = splitAccountEmail(QString::fromUtf8(c.email));
    EXPECT_EQ(parts.local, QString::fromUtf8(c.local)) << c.email;
    EXPECT_EQ(parts.domain, QString::fromUtf8(c.domain)) << c.email;
  }
}

// The model measures in the heading's font: one pixel less than a text needs
// and that text no longer counts as fitting.
TEST(AccountEmailHeading, ModelMeasuresInTheHeadingFont) {
  QFont font;
  font.setPixelSize(18);
  font.setWeight(QFont::ExtraBold);
  const QFontMetricsF metrics(font);
  const QString email = QStringLiteral("ana.gui.tester@example.com");
  const QString full = QStringLiteral("Signed in as ") + email;
  const double fullWidth = std::ceil(metrics.horizontalAdvance(full));
  const double emailWidth = std::ceil(metrics.horizontalAdvance(email));
  ASSERT_GT(fullWidth, emailWidth);

  AccountEmailHeadingModel model;
  int changes = 0;
  QObject::connect(&model, &AccountEmailHeadingModel::changed, [&] { ++changes; });
  model.setFont(font);
  model.setEmail(email);
  model.setFullLine(full);
  model.setAvailableWidth(fullWidth);
  EXPECT_EQ(model.layoutName(), "line");
  model.setAvailableWidth(fullWidth - 1);
  EXPECT_EQ(model.layoutName(), "column");
  model.setAvailableWidth(emailWidth);
  EXPECT_EQ(model.layoutName(), "column");
  model.setAvailableWidth(emailWidth - 1);
  EXPECT_EQ(model.layoutName(), "split");
  EXPECT_EQ(model.localPart(), "ana.gui.tester@");
  EXPECT_EQ(model.domainPart(), "example.com");
  const int before = changes;
  model.setAvailableWidth(emailWidth - 1);
  EXPECT_EQ(changes, before) << "an unchanged width changes nothing";
  // A bigger font needs more room.
  font.setPixelSize(36);
  model.setAvailableWidth(fullWidth);
  model.setFont(font);
  EXPECT_EQ(model.layoutName(), "split");
}

// The heading in a window: the named lines that show at each width.
TEST(AccountEmailHeading, ViewShowsTheLinesOfItsLayout) {
  MemoryStore store;
  L10n l10n(store);
  l10n.choose(QStringLiteral("en"));
  L10n::setInstance(&l10n);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Tavero\n"
      "Window { width: 1400; height: 200; visible: true; color: \"black\"\n"
      "  property alias heading: heading\n"
      "  AccountEmailHeading { id: heading; width: 800; email: \"ana.gui.tester@example.com\" } }\n",
      QUrl(QStringLiteral("qrc:/tavero-test/EmailHeading.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  auto* heading = window->property("heading").value<QQuickItem*>();
  ASSERT_NE(heading, nullptr);
  auto shown = [&](const char* name) {
    auto* item = heading->findChild<QQuickItem*>(QString::fromLatin1(name));
    return item != nullptr && item->isVisible() && item->height() > 0;
  };
  // Widths around what the e-mail needs in the heading's default font.
  QFont font;
  font.setPixelSize(18);
  font.setWeight(QFont::ExtraBold);
  const double emailWidth =
      std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("ana.gui.tester@example.com")));
  struct Case {
    double width;
    const char* layout;
    bool line, local, domain;
  };
  const Case cases[] = {
      {emailWidth * 3, "line", false, false, false},
      {emailWidth + 1, "column", true, false, false},
      {emailWidth / 2, "split", false, true, true},
  };
  for (const Case& c : cases) {
    heading->setWidth(c.width);
    ASSERT_TRUE(waitFor([&] { return heading->property("layoutMode").toString() == QLatin1String(c.layout); }))
        << c.width << " gave " << heading->property("layoutMode").toString().toStdString();
    EXPECT_EQ(shown("account-email-line"), c.line) << c.width;
    EXPECT_EQ(shown("account-email-local"), c.local) << c.width;
    EXPECT_EQ(shown("account-email-domain"), c.domain) << c.width;
  }
  auto* local = heading->findChild<QQuickItem*>(QStringLiteral("account-email-local"));
  ASSERT_NE(local, nullptr);
  // The first line ends with the "@", held there by a left-to-right mark.
  EXPECT_EQ(local->property("text").toString(), QStringLiteral("ana.gui.tester@\u200E"));
  window.reset();
  L10n::setInstance(nullptr);
}

}  // namespace
}  // namespace tavero
