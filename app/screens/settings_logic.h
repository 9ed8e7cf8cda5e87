#pragma once
// The settings dialog's decisions, apart from its layout: which sections it
// offers and which one it shows, when the navigation is a list, which
// categories of the loaded playlist the parental PIN protects, and the PIN
// forms of the parental section (their checks, in order, and the controller
// call behind each). The QML dialog only lays out and binds.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

#include "app/parental_controller.h"
#include "player/player_preferences.h"

namespace tavero {

class Catalog;
class AppControllerObject;

/// The sections, in the order of the navigation.
enum class SettingsSection { account, playlists, playback, language, parental, about };

/// Every section in order, without account when the application has no
/// account controller. Nothing else hides a section.
[[nodiscard]] std::vector<SettingsSection> visibleSettingsSections(bool hasAccountController);
/// The section shown for the selected one: itself when visible, else the
/// first visible section.
[[nodiscard]] SettingsSection shownSettingsSection(SettingsSection selected,
                                                   const std::vector<SettingsSection>& visible);
/// The navigation is a list beside the section from this body width up, a
/// row of segments above it below.
inline constexpr double kSettingsListNavigationWidth = 720;
[[nodiscard]] inline bool settingsNavigationIsList(double bodyWidth) {
  return bodyWidth >= kSettingsListNavigationWidth;
}

/// The names of the categories that look adult (isAdultLabel), taken from
/// the live, film and series categories; each name as written in the
/// playlist, once, in ascending UTF-16 code-unit order (upper case before
/// lower case). None without a catalog.
[[nodiscard]] QStringList protectedCategoryNames(const Catalog* catalog);

/// The three PIN forms of the parental section.
enum class PinFormKind { create, change, disable };

/// What a form's values fail on before any controller call, checked in this
/// order: an empty value; for create, the two values differ, then the first
/// is no valid PIN; for change, the new and repeated values differ, then the
/// new one is no valid PIN. Turning off checks nothing here (the controller's
/// check rejects a wrong PIN). Values are trimmed first.
enum class PinFormProblem { none, fillAll, mismatch, invalidFormat, newMismatch, newInvalidFormat };
[[nodiscard]] PinFormProblem pinFormProblem(PinFormKind kind, const QStringList& values);
/// The message of a problem in the current interface language ("" for none).
[[nodiscard]] QString pinFormProblemText(PinFormProblem problem);

/// One open PIN form. submit() checks the values, then runs the controller
/// call of its kind: create enables the PIN, change and turn off give a
/// check whose refusal is shown as pinFailureMessage (attempts left, or the
/// lock-out). A call that fails (the settings store refused the write) shows
/// settingsStoreNotSaved, and the form stays open. succeeded() closes it.
class PinForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavero::ParentalController* parental READ parental WRITE setParental NOTIFY parentalChanged)
  /// 0 create, 1 change, 2 turn off.
  Q_PROPERTY(int kind READ kindNumber WRITE setKindNumber NOTIFY kindChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

 public:
  explicit PinForm(QObject* parent = nullptr);

  ParentalController* parental() const { return parental_; }
  void setParental(ParentalController* parental);
  PinFormKind kind() const { return kind_; }
  void setKind(PinFormKind kind);
  int kindNumber() const { return static_cast<int>(kind_); }
  void setKindNumber(int kind);
  bool busy() const { return busy_; }
  QString errorText() const { return errorText_; }

  /// Clears the error and busy state for a new opening.
  Q_INVOKABLE void reset();
  /// The fields' texts in order. Nothing while busy.
  Q_INVOKABLE void submit(const QStringList& values);

 Q_SIGNALS:
  void parentalChanged();
  void kindChanged();
  void busyChanged();
  void errorTextChanged();
  void succeeded();

 private:
  void finish(const QString& error);
  void setBusy(bool busy);
  void setErrorText(const QString& text);

  QPointer<ParentalController> parental_;
  PinFormKind kind_ = PinFormKind::create;
  bool busy_ = false;
  QString errorText_;
  // Results of a call started before reset() are dropped.
  int generation_ = 0;
};

/// The settings dialog's helpers for QML: the section rules, the parental
/// section's detected names, and the playback preferences (autoplay), which
/// it follows while they change.
class SettingsLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool autoplayNext READ autoplayNext WRITE setAutoplayNext NOTIFY autoplayNextChanged)

 public:
  /// Over the application's player preferences (start-up sets them), or the
  /// given ones.
  explicit SettingsLogic(QObject* parent = nullptr);
  SettingsLogic(PlayerPreferences* preferences, QObject* parent = nullptr);
  ~SettingsLogic() override;

  /// Section numbers follow SettingsSection.
  Q_INVOKABLE static QVariantList visibleSections(bool hasAccountController);
  Q_INVOKABLE static int shownSection(int selected, bool hasAccountController);
  Q_INVOKABLE static bool navigationIsList(double bodyWidth) { return settingsNavigationIsList(bodyWidth); }
  Q_INVOKABLE static QStringList detectedCategories(tavero::AppControllerObject* controller);

  /// Writes a line to the debug log (what the views did, for the GUI tests).
  Q_INVOKABLE static void note(const QString& line);

  bool autoplayNext() const;
  void setAutoplayNext(bool on);

 Q_SIGNALS:
  void autoplayNextChanged();

 private:
  PlayerPreferences* preferences_ = nullptr;
  ListenerId listener_{};
  bool listening_ = false;
};

}  // namespace tavero
