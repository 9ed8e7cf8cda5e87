#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "glue/qt_text.h"
#include "home_state_harness.h"
#include "l10n/localization_lookup.h"
#include "screens/add_source_form_model.h"
#include "sources/playlist_source.h"

namespace tavero {
namespace {

class AddSourceFormModelTest : public ::testing::Test {
 protected:
};

TEST_F(AddSourceFormModelTest, ValidatesOnlyTheFieldsOfTheKindWithTheTableMessages) {
  const AppLocalizations l10n = currentL10n();
  struct Row {
    AddSourceFormModel::Kind kind;
    QString url, epg, server, user, pass;
    QString wantUrl, wantEpg, wantServer, wantUser, wantPass;
  };
  const QString none;
  const Row rows[] = {
      {AddSourceFormModel::Kind::M3u, "", "", "", "", "", toQString(l10n.errorUrlEmpty()), none, none, none, none},
      {AddSourceFormModel::Kind::M3u, "ftp://host/list.m3u", "   ", "", "", "",
       toQString(l10n.errorUrlUnsupportedScheme()), none, none, none, none},
      {AddSourceFormModel::Kind::M3u, "host/list.m3u", "http://", "", "", "", none, toQString(l10n.errorUrlInvalid()),
       none, none, none},
      {AddSourceFormModel::Kind::M3u, " http://127.0.0.1:8080/a.m3u ", "", "", "", "", none, none, none, none, none},
      {AddSourceFormModel::Kind::Xtream, "", "", "", " ", "", none, none, toQString(l10n.errorUrlEmpty()),
       toQString(l10n.addSourceUsernameRequired()), toQString(l10n.addSourcePasswordRequired())},
      {AddSourceFormModel::Kind::Xtream, "", "", "panel.example:8080", "u", "p", none, none, none, none, none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url.toStdString() + "|" + row.server.toStdString());
    AddSourceFormModel form;
    form.setKind(row.kind);
    form.setUrl(row.url);
    form.setEpgUrl(row.epg);
    form.setServer(row.server);
    form.setUsername(row.user);
    form.setPassword(row.pass);
    const bool passes = row.wantUrl.isEmpty() && row.wantEpg.isEmpty() && row.wantServer.isEmpty() &&
                        row.wantUser.isEmpty() && row.wantPass.isEmpty();
    EXPECT_EQ(form.validate(), passes);
    EXPECT_EQ(form.urlErrorText(), row.wantUrl);
    EXPECT_EQ(form.epgUrlErrorText(), row.wantEpg);
    EXPECT_EQ(form.serverErrorText(), row.wantServer);
    EXPECT_EQ(form.usernameErrorText(), row.wantUser);
    EXPECT_EQ(form.passwordErrorText(), row.wantPass);
  }
}

TEST_F(AddSourceFormModelTest, BuildsM3uSourcesWithThePanelOffersAnswered) {
  const QString panel = "panel.example:8080/get.php?username=u&password=p";
  struct Row {
    QString name, url, epg;
    bool completeList, panelGuide;
    bool offersComplete, offersGuide;
    std::string wantName;
    bool wantExtended, wantKeepBasic;
    std::optional<bool> wantPanelGuide;
    std::optional<std::string> wantEpg;
  };
  const Row rows[] = {
      {"", "http://127.0.0.1:9/list.m3u", "", true, true, false, false, "127.0.0.1", false, false, std::nullopt,
       std::nullopt},
      {"  Mine ", panel, "", true, true, true, true, "Mine", true, false, true, std::nullopt},
      {"", panel, "", false, false, true, true, "panel.example", false, true, false, std::nullopt},
      // A guide of the user's own withdraws the panel-guide offer.
      {"", panel, " guide.example/epg.xml ", true, true, true, false, "panel.example", true, false, std::nullopt,
       std::string("http://guide.example/epg.xml")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url.toStdString() + " complete=" + std::to_string(row.completeList));
    AddSourceFormModel form;
    form.setName(row.name);
    form.setUrl(row.url);
    form.setEpgUrl(row.epg);
    form.setCompleteList(row.completeList);
    form.setPanelGuide(row.panelGuide);
    EXPECT_EQ(form.offersCompleteList(), row.offersComplete);
    EXPECT_EQ(form.offersPanelGuide(), row.offersGuide);
    ASSERT_TRUE(form.validate());
    const auto built = form.buildSource();
    const auto* m3u = dynamic_cast<const M3uUrlSource*>(built.get());
    ASSERT_NE(m3u, nullptr);
    EXPECT_EQ(m3u->name(), row.wantName);
    EXPECT_EQ(m3u->id().size(), 16u);
    EXPECT_EQ(m3u->url().find("m3u_plus") != std::string::npos, row.wantExtended) << m3u->url();
    EXPECT_EQ(m3u->keepBasicList(), row.wantKeepBasic);
    EXPECT_EQ(m3u->panelGuide(), row.wantPanelGuide);
    EXPECT_EQ(m3u->epgUrl(), row.wantEpg);
  }
}

TEST_F(AddSourceFormModelTest, BuildsXtreamAndKeepsTheIdWhenEditing) {
  AddSourceFormModel form;
  form.setKind(AddSourceFormModel::Kind::Xtream);
  form.setServer(" panel.example:8080 ");
  form.setUsername(" user ");
  form.setPassword(" secret ");
  ASSERT_TRUE(form.validate());
  const auto built = form.buildSource();
  const auto* xtream = dynamic_cast<const XtreamSource*>(built.get());
  ASSERT_NE(xtream, nullptr);
  EXPECT_EQ(xtream->serverUrl(), "http://panel.example:8080");
  EXPECT_EQ(xtream->name(), "panel.example");
  EXPECT_EQ(xtream->username(), "user");
  EXPECT_EQ(xtream->password(), "secret");
  EXPECT_EQ(xtream->output(), "ts");

  AddSourceFormModel edit;
  edit.fill(*xtream);
  EXPECT_EQ(edit.kind(), AddSourceFormModel::Kind::Xtream);
  edit.setPassword("other");
  ASSERT_TRUE(edit.validate());
  const auto again = edit.buildSource();
  EXPECT_EQ(again->id(), xtream->id());
  EXPECT_EQ(dynamic_cast<const XtreamSource&>(*again).password(), "other");
}

TEST_F(AddSourceFormModelTest, AnUnnamedSourceIsNamedAfterItsHostAsTyped) {
  struct Row {
    AddSourceFormModel::Kind kind;
    QString link;
    std::string wantName;
  };
  const Row rows[] = {
      {AddSourceFormModel::Kind::M3u, QStringLiteral("http://m\u00FCller.example/list.m3u"), "m\u00FCller.example"},
      {AddSourceFormModel::Kind::Xtream, QStringLiteral("\u30C6\u30EC\u30D3.example:8080"),
       "\u30C6\u30EC\u30D3.example"},
      {AddSourceFormModel::Kind::M3u, QStringLiteral("http://user:secret@Lists.Example/a.m3u"), "lists.example"},
      {AddSourceFormModel::Kind::Xtream, QStringLiteral("[::1]:8080"), "::1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link.toStdString());
    AddSourceFormModel form;
    form.setKind(row.kind);
    form.setUrl(row.link);
    form.setServer(row.link);
    form.setUsername(QStringLiteral("u"));
    form.setPassword(QStringLiteral("p"));
    ASSERT_TRUE(form.validate());
    EXPECT_EQ(form.buildSource()->name(), row.wantName);
  }
}

TEST_F(AddSourceFormModelTest, SubmitIsBusyUntilFinishedAndShowsAFailure) {
  AddSourceFormModel form;
  std::vector<std::pair<QString, bool>> submitted;
  int saved = 0;
  QObject::connect(&form, &AddSourceFormModel::sourceSubmitted,
                   [&](const QString& json, bool editing) { submitted.emplace_back(json, editing); });
  QObject::connect(&form, &AddSourceFormModel::saved, [&] { ++saved; });
  EXPECT_FALSE(form.submit());  // empty link: nothing submitted
  EXPECT_TRUE(submitted.empty());

  form.setUrl("http://127.0.0.1:9/list.m3u");
  ASSERT_TRUE(form.submit());
  EXPECT_TRUE(form.busy());
  EXPECT_FALSE(form.submit());  // a second press while loading does nothing
  form.setKind(AddSourceFormModel::Kind::Xtream);
  EXPECT_EQ(form.kind(), AddSourceFormModel::Kind::M3u);  // kind locked while busy
  ASSERT_EQ(submitted.size(), 1u);
  const auto source = PlaylistSource::fromJsonText(submitted[0].first.toStdString());
  EXPECT_EQ(source->type(), SourceType::m3u);
  EXPECT_FALSE(submitted[0].second);

  form.finishSubmit("load failed");
  EXPECT_FALSE(form.busy());
  EXPECT_EQ(form.errorText(), "load failed");
  EXPECT_EQ(saved, 0);

  ASSERT_TRUE(form.submit());
  EXPECT_TRUE(form.errorText().isEmpty());
  form.finishSubmit(QString());
  EXPECT_EQ(saved, 1);
}

TEST_F(AddSourceFormModelTest, FillingStartsFromAClearFormWithTheSourcesOwnFields) {
  // One form filled for one source, then for another of the other kind:
  // nothing of the first may show in the second.
  AddSourceFormModel form;
  form.fill(XtreamSource("AAAAAAAAAAAAAAAA", "Panel", "http://panel.test", "user", "secret", "ts"));
  form.setPasswordHidden(false);
  ASSERT_EQ(form.kind(), AddSourceFormModel::Kind::Xtream);
  form.fill(M3uUrlSource("BBBBBBBBBBBBBBBB", "List", "http://lists.test/a.m3u", std::nullopt, true, false));
  EXPECT_EQ(form.kind(), AddSourceFormModel::Kind::M3u);
  EXPECT_TRUE(form.editing());
  EXPECT_EQ(form.editedId(), QStringLiteral("BBBBBBBBBBBBBBBB"));
  EXPECT_EQ(form.name(), QStringLiteral("List"));
  EXPECT_EQ(form.url(), QStringLiteral("http://lists.test/a.m3u"));
  EXPECT_TRUE(form.epgUrl().isEmpty());
  EXPECT_TRUE(form.server().isEmpty());
  EXPECT_TRUE(form.username().isEmpty());
  EXPECT_TRUE(form.password().isEmpty());
  EXPECT_FALSE(form.completeList()) << "the source keeps its basic list";
  EXPECT_FALSE(form.panelGuide()) << "the source's own answer";

  // A new form adds: empty, nothing edited.
  AddSourceFormModel fresh;
  EXPECT_FALSE(fresh.editing());
  EXPECT_TRUE(fresh.name().isEmpty() && fresh.url().isEmpty() && fresh.password().isEmpty());
  EXPECT_TRUE(fresh.completeList() && fresh.panelGuide() && fresh.passwordHidden());
}

TEST_F(AddSourceFormModelTest, WhileBusyNothingInTheFormChanges) {
  AddSourceFormModel form;
  form.setName(QStringLiteral("Mine"));
  form.setUrl(QStringLiteral("http://127.0.0.1:9/list.m3u"));
  ASSERT_TRUE(form.submit());
  ASSERT_TRUE(form.busy());
  struct Change {
    const char* what;
    std::function<void()> change;
    std::function<bool()> unchanged;
  };
  const std::vector<Change> changes{
      {"kind", [&] { form.setKind(AddSourceFormModel::Kind::Xtream); },
       [&] { return form.kind() == AddSourceFormModel::Kind::M3u; }},
      {"name", [&] { form.setName("x"); }, [&] { return form.name() == "Mine"; }},
      {"url", [&] { form.setUrl("x"); }, [&] { return form.url() == "http://127.0.0.1:9/list.m3u"; }},
      {"guide", [&] { form.setEpgUrl("x"); }, [&] { return form.epgUrl().isEmpty(); }},
      {"server", [&] { form.setServer("x"); }, [&] { return form.server().isEmpty(); }},
      {"user", [&] { form.setUsername("x"); }, [&] { return form.username().isEmpty(); }},
      {"password", [&] { form.setPassword("x"); }, [&] { return form.password().isEmpty(); }},
      {"complete list", [&] { form.setCompleteList(false); }, [&] { return form.completeList(); }},
      {"panel guide", [&] { form.setPanelGuide(false); }, [&] { return form.panelGuide(); }},
      {"fill", [&] { form.fill(XtreamSource("CCCCCCCCCCCCCCCC", "P", "http://p.test", "u", "p", "ts")); },
       [&] { return !form.editing() && form.kind() == AddSourceFormModel::Kind::M3u; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_TRUE(c.unchanged());
  }
  // With nothing to take the source the form ends busy with the table's text.
  form.finishUnavailable();
  EXPECT_FALSE(form.busy());
  EXPECT_EQ(form.errorText(), toQString(currentL10n().addSourceSaveUnavailable()));
  EXPECT_EQ(form.errorText(), QStringLiteral("The playlist cannot be saved right now."));
  form.setName(QStringLiteral("Again"));
  EXPECT_EQ(form.name(), QStringLiteral("Again")) << "editable once busy ends";
}

// The form against the real application controller, as the views wire it.
class AddSourceFormFlow : public test::HomeStateHarness {
 protected:
  void SetUp() override { startHome(kList, {{"AAAA", "First"}, {"BBBB", "Second"}}); }
  void wire(AddSourceFormModel& form) {
    QObject::connect(&form, &AddSourceFormModel::sourceSubmitted,
                     [this](const QString& json, bool editing) { app->submitSource(json, editing); });
    QObject::connect(app.get(), &AppControllerObject::sourceSaved, &form, [&form](int) { form.finishSubmit({}); });
    QObject::connect(app.get(), &AppControllerObject::sourceFailed, &form,
                     [&form](int, const QString& message) { form.finishSubmit(message); });
  }
  std::vector<std::pair<std::string, std::string>> saved() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& source : app->core().sources()) out.emplace_back(source->id(), source->name());
    return out;
  }
  static constexpr const char* kList = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",News 1\nhttp://h.test/live/u/p/1.ts\n";
};

TEST_F(AddSourceFormFlow, EditingUpdatesThatSourceAndAddingMakesANewOne) {
  AddSourceFormModel unknown;
  EXPECT_FALSE(unknown.editSource(app.get(), QStringLiteral("ZZZZ")));
  EXPECT_FALSE(unknown.editSource(nullptr, QStringLiteral("BBBB")));
  EXPECT_FALSE(unknown.editing());

  AddSourceFormModel edit;
  wire(edit);
  ASSERT_TRUE(edit.editSource(app.get(), QStringLiteral("BBBB")));
  EXPECT_EQ(edit.name(), QStringLiteral("Second"));
  EXPECT_EQ(edit.url(), QStringLiteral("http://lists.test/BBBB.m3u"));
  int done = 0;
  QObject::connect(&edit, &AddSourceFormModel::saved, [&] { ++done; });
  edit.setName(QStringLiteral("Renamed"));
  ASSERT_TRUE(edit.submit());
  ASSERT_TRUE(test::waitFor([&] { return !edit.busy(); }));
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(edit.errorText().isEmpty());
  const std::vector<std::pair<std::string, std::string>> afterEdit{{"AAAA", "First"}, {"BBBB", "Renamed"}};
  EXPECT_EQ(saved(), afterEdit) << "the edited source changed in place; no second one";

  AddSourceFormModel add;
  wire(add);
  add.setUrl(QStringLiteral("lists.test/new.m3u"));
  ASSERT_TRUE(add.submit());
  ASSERT_TRUE(test::waitFor([&] { return !add.busy(); }));
  const auto all = saved();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].second, "lists.test");
  EXPECT_EQ(all[2].first.size(), 16u);
}

}  // namespace
}  // namespace tavero
