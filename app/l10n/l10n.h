#pragma once
// L10n: the interface language of the application and its message table for
// QML (the "L10n" singleton of the Tavero module).
//
// The language is the stored choice ("app_language"), or when there is none
// the device's preferred languages resolved against the eleven. Every change
// (a choice, a new device language) is applied at once: the process-wide
// current locale, Qt's default locale and layout direction, and the "m"
// property, which then holds the new language's Messages. Views bind to
// L10n.m.someKey, so they show the new texts without being rebuilt; nothing
// else is disturbed (a playing video keeps playing).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/language_picker_model.h"
#include "l10n/messages_qml.h"

class QQmlEngine;
class QJSEngine;

namespace tavero {

class KeyValueStore;

class L10n : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(tavero::Messages* m READ messages NOTIFY languageChanged)
  Q_PROPERTY(QString language READ language NOTIFY languageChanged)
  Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged)
  Q_PROPERTY(QString choice READ choice NOTIFY choiceChanged)
  Q_PROPERTY(QString systemLanguage READ systemLanguage NOTIFY systemLanguageChanged)
  Q_PROPERTY(tavero::LanguagePickerModel* picker READ picker CONSTANT)

 public:
  /// The device's preferred locales, most preferred first ("de-AT", "en").
  using PreferredLocales = std::function<std::vector<std::string>()>;
  /// Where the message tables come from (the built-in ones, or test tables).
  using TableSource = const MessageTable& (*)(AppLanguage);

  /// Reads the choice from `store` (which must outlive this object) and
  /// applies the language. Without `preferred`, the device's languages are
  /// Qt's QLocale::system().uiLanguages().
  explicit L10n(KeyValueStore& store, PreferredLocales preferred = {}, TableSource tables = &builtinMessageTable,
                QObject* parent = nullptr);

  /// The object QML's L10n singleton is: the one given to setInstance (it
  /// stays owned by C++). Without one, a fallback over an in-memory store,
  /// so a view never meets a missing singleton.
  static L10n* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
  static void setInstance(L10n* instance);

  Messages* messages() const { return messages_[indexOf(language_)]; }
  AppLocalizations l10n() const { return messages()->l10n(); }
  AppLanguage appLanguage() const { return language_; }
  QString language() const;
  bool rightToLeft() const;
  /// "" while following the device, else the chosen code.
  QString choice() const;
  /// The code of the language the automatic entry gives.
  QString systemLanguage() const;
  LanguagePickerModel* picker() const { return picker_; }

  /// Stores a choice and applies it: "" or "system" follows the device, a
  /// supported code ("es") chooses that language. Other codes are ignored.
  /// Choosing the current choice again stores it again.
  Q_INVOKABLE void choose(const QString& code);
  /// The autonym of an interface language, or the code itself for others.
  Q_INVOKABLE QString autonym(const QString& code) const;
  /// Reads the device's languages again (after they changed).
  Q_INVOKABLE void refreshSystemLanguage();
  /// Reads the stored choice again (after another owner of "app_language"
  /// changed it) and applies it.
  void reloadChoice();

 Q_SIGNALS:
  void languageChanged();
  void choiceChanged();
  void systemLanguageChanged();

 private:
  void apply();

  KeyValueStore& store_;
  PreferredLocales preferred_;
  TableSource tables_;
  std::array<Messages*, kAppLanguageCount> messages_{};
  LanguagePickerModel* picker_;
  std::optional<AppLanguage> choice_;
  AppLanguage system_ = AppLanguage::en;
  AppLanguage language_ = AppLanguage::en;
};

}  // namespace tavero
