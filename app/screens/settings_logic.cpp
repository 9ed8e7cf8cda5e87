/*
 * Decides what the settings dialog shows and carries its PIN forms from typed values to the
 * controller's answer. Form values are first checked locally, then handed to the controller with
 * callbacks that come back through finish(), which either signals success or reopens the form with
 * an error. A generation count ties each answer to the opening that asked for it. The playback
 * switch is a thin layer over the player preferences, whose listener drives its change signal.
 */
#include "screens/settings_logic.h"

#include <algorithm>
#include <unordered_set>

#include "app/app_controller_object.h"
#include "app/application_player_setup.h"
#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"
#include "models/catalog.h"
#include "parental/adult_content.h"
#include "parental/parental_pin.h"
#include "util/log.h"
#include "widgets/pin_dialog.h"

namespace tavero {

std::vector<SettingsSection> visibleSettingsSections(bool hasAccountController) {
  std::vector<SettingsSection> out;
  for (SettingsSection s : {SettingsSection::account, SettingsSection::playlists, SettingsSection::playback,
                            SettingsSection::language, SettingsSection::parental, SettingsSection::about}) {
    if (s == SettingsSection::account && !hasAccountController) continue;
    out.push_back(s);
  }
  return out;
}

// With an empty list there is nothing to fall back on, so the selected section comes back
// unchanged.
SettingsSection shownSettingsSection(SettingsSection selected, const std::vector<SettingsSection>& visible) {
  if (std::find(visible.begin(), visible.end(), selected) != visible.end()) return selected;
  return visible.empty() ? selected : visible.front();
}

QStringList protectedCategoryNames(const Catalog* catalog) {
  QStringList out;
  if (catalog == nullptr) return out;
  // Holds views rather than copies, so the names passed to take must stay alive until the last
  // insert. The set spans all three loops, which is why a name used for both live and film
  // categories is listed once.
  std::unordered_set<std::string_view> seen;
  auto take = [&](const std::optional<std::string>& name) {
    if (!name || !isAdultLabel(*name)) return;
    if (seen.insert(*name).second) out.append(QString::fromStdString(*name));
  };
  for (const auto& c : catalog->liveCategories()) take(c.name);
  for (const auto& c : catalog->movieCategories()) take(c.name);
  for (const auto& c : catalog->seriesCategories()) take(c.name);
  // QString compares UTF-16 code units.
  std::sort(out.begin(), out.end());
  return out;
}

// Values beyond the needed number are not refused, but an empty one among them still gives
// fillAll.
PinFormProblem pinFormProblem(PinFormKind kind, const QStringList& values) {
  QStringList v;
  for (const QString& value : values) v.append(value.trimmed());
  const qsizetype needed = kind == PinFormKind::create ? 2 : kind == PinFormKind::change ? 3 : 1;
  if (v.size() < needed) return PinFormProblem::fillAll;
  for (const QString& value : v) {
    if (value.isEmpty()) return PinFormProblem::fillAll;
  }
  auto valid = [](const QString& pin) { return ParentalPin::isValidFormat(pin.toStdString()); };
  switch (kind) {
    case PinFormKind::create:
      // The comparison comes before the format check, so two differing values report a mismatch
      // even when neither is a valid PIN.
      if (v[0] != v[1]) return PinFormProblem::mismatch;
      if (!valid(v[0])) return PinFormProblem::invalidFormat;
      return PinFormProblem::none;
    case PinFormKind::change:
      // v[0] is the current PIN. Here it only has to be non-empty; whether it is right is for the
      // controller to tell.
      if (v[1] != v[2]) return PinFormProblem::newMismatch;
      if (!valid(v[1])) return PinFormProblem::newInvalidFormat;
      return PinFormProblem::none;
    case PinFormKind::disable:
      return PinFormProblem::none;
  }
  return PinFormProblem::none;
}

QString pinFormProblemText(PinFormProblem problem) {
  const AppLocalizations l10n = currentL10n();
  switch (problem) {
    case PinFormProblem::none:
      return {};
    case PinFormProblem::fillAll:
      return toQString(l10n.settingsPinFillAll());
    case PinFormProblem::mismatch:
      return toQString(l10n.settingsPinMismatch());
    case PinFormProblem::invalidFormat:
      return toQString(l10n.settingsPinInvalidFormat());
    case PinFormProblem::newMismatch:
      return toQString(l10n.settingsPinNewMismatch());
    case PinFormProblem::newInvalidFormat:
      return toQString(l10n.settingsPinNewInvalidFormat());
  }
  return {};
}

PinForm::PinForm(QObject* parent) : QObject(parent) {}

void PinForm::setParental(ParentalController* parental) {
  if (parental_ == parental) return;
  parental_ = parental;
  Q_EMIT parentalChanged();
}

void PinForm::setKind(PinFormKind kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  Q_EMIT kindChanged();
}

// Numbers other than 1 and 2 select create.
void PinForm::setKindNumber(int kind) {
  setKind(kind == 1 ? PinFormKind::change : kind == 2 ? PinFormKind::disable : PinFormKind::create);
}

// Raising the generation cuts off callbacks still under way. It is also needed after a success,
// which leaves busy_ set: without it submit() would keep returning at once.
void PinForm::reset() {
  ++generation_;
  setBusy(false);
  setErrorText({});
}

void PinForm::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

void PinForm::setErrorText(const QString& text) {
  if (errorText_ == text) return;
  errorText_ = text;
  Q_EMIT errorTextChanged();
}

// An empty error stands for success, so each failure has to bring a text.
void PinForm::finish(const QString& error) {
  if (error.isEmpty()) {
    // Stays busy: the dialog closes with this signal.
    Q_EMIT succeeded();
    return;
  }
  setBusy(false);
  setErrorText(error);
}

void PinForm::submit(const QStringList& values) {
  if (busy_) return;
  if (const PinFormProblem problem = pinFormProblem(kind_, values); problem != PinFormProblem::none) {
    setErrorText(pinFormProblemText(problem));
    return;
  }
  if (!parental_) return;
  // pinFormProblem trimmed its own copies, so the values are trimmed again to send the controller
  // the same PIN that was checked.
  QStringList v;
  for (const QString& value : values) v.append(value.trimmed());
  // Set before the controller is called: should a callback run during that call, finish() clears
  // busy_ and nothing afterwards sets it again.
  setBusy(true);
  setErrorText({});
  // Taken by value for the callbacks. If submit() runs at generation 0 and reset() then makes it
  // 1, the late answer compares 1 with 0 and is dropped.
  const int generation = generation_;
  QPointer<PinForm> self(this);
  // The form may have been closed or reopened while the controller worked.
  auto current = [self, generation]() -> PinForm* {
    // The QPointer turns null when the form is destroyed, so a callback that outlives it does
    // nothing.
    PinForm* form = self.data();
    return form != nullptr && form->generation_ == generation ? form : nullptr;
  };
  auto storeFailed = [current](std::exception_ptr) {
    if (PinForm* form = current()) form->finish(toQString(currentL10n().settingsStoreNotSaved()));
  };
  // Shared by change and disable, where the controller answers with a check. An accepted check
  // becomes the empty string that finish() takes as success.
  auto checked = [current](const PinCheck& check) {
    if (PinForm* form = current()) form->finish(check.ok ? QString() : pinFailureMessage(check));
  };
  try {
    switch (kind_) {
      case PinFormKind::create:
        parental_->enable(
            v[0],
            [current] {
              if (PinForm* form = current()) form->finish({});
            },
            storeFailed);
        break;
      case PinFormKind::change:
        parental_->changePin(v[0], v[1], checked, storeFailed);
        break;
      case PinFormKind::disable:
        parental_->disable(v[0], checked, storeFailed);
        break;
    }
  } catch (const std::exception&) {
    // Refused at once (a PIN set meanwhile elsewhere): the form stays open.
    finish(toQString(currentL10n().settingsStoreNotSaved()));
  }
}

SettingsLogic::SettingsLogic(QObject* parent) : SettingsLogic(applicationPlayerSetup().preferences, parent) {}

// The listener captures this, so it must be removed before the object goes. listening_ records
// that listener_ holds a real registration; without preferences there is none.
SettingsLogic::SettingsLogic(PlayerPreferences* preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
  if (preferences_ != nullptr) {
    listener_ = preferences_->addListener([this] { Q_EMIT autoplayNextChanged(); });
    listening_ = true;
  }
}

// Uses the raw preferences pointer, so the preferences must outlive this object.
SettingsLogic::~SettingsLogic() {
  if (listening_) preferences_->removeListener(listener_);
}

QVariantList SettingsLogic::visibleSections(bool hasAccountController) {
  QVariantList out;
  for (SettingsSection s : visibleSettingsSections(hasAccountController)) out.append(static_cast<int>(s));
  return out;
}

// The number is clamped before the cast so that it names a real section: 9 becomes 5 (about) and
// -1 becomes 0 (account). Without an account controller, 0 then moves on to 1 (playlists), the
// first visible section.
int SettingsLogic::shownSection(int selected, bool hasAccountController) {
  const auto visible = visibleSettingsSections(hasAccountController);
  const int last = static_cast<int>(SettingsSection::about);
  const auto section = static_cast<SettingsSection>(std::clamp(selected, 0, last));
  return static_cast<int>(shownSettingsSection(section, visible));
}

QStringList SettingsLogic::detectedCategories(AppControllerObject* controller) {
  if (controller == nullptr || !controller->playlist()) return {};
  return protectedCategoryNames(&controller->playlist()->catalog());
}

void SettingsLogic::note(const QString& line) { debugLog(line.toStdString()); }

// Without preferences autoplay reads as on, and setAutoplayNext leaves it so.
bool SettingsLogic::autoplayNext() const { return preferences_ == nullptr || preferences_->autoplayNext(); }

// Emits nothing itself; autoplayNextChanged comes from the listener registered in the constructor.
void SettingsLogic::setAutoplayNext(bool on) {
  if (preferences_ == nullptr || preferences_->autoplayNext() == on) return;
  preferences_->setAutoplayNext(on);
}

}  // namespace tavero
