/*
 * Keeps the effective interface language and pushes it to the process-wide locale, Qt and the
 * picker. The stored choice wins over the language resolved from the device, and apply() is the
 * one step that combines the two. choose() writes to the store and then goes through
 * reloadChoice(), so user choices and outside changes to the store follow the same path. QML
 * obtains the object through create(), which needs setInstance() to have run first if the
 * application's own instance is to be used.
 */
#include "l10n/l10n.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QLocale>
#include <QPointer>

#include <memory>

#include "glue/qt_text.h"
#include "l10n/locale_resolution.h"
#include "store/key_value_store.h"
#include "util/log.h"

namespace tavero {
namespace {

QPointer<L10n>& registeredInstance() {
  // A QPointer turns null when its object is destroyed, so create() then takes the fallback
  // instead of returning a dangling pointer.
  static QPointer<L10n> instance;
  return instance;
}

std::vector<std::string> qtPreferredLocales() {
  std::vector<std::string> out;
  for (const QString& tag : QLocale::system().uiLanguages()) out.push_back(tag.toStdString());
  return out;
}

QString codeOf(AppLanguage language) {
  const std::string_view code = languageCode(language);
  return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

}  // namespace

L10n::L10n(KeyValueStore& store, PreferredLocales preferred, TableSource tables, QObject* parent)
    : QObject(parent),
      store_(store),
      preferred_(preferred ? std::move(preferred) : PreferredLocales(qtPreferredLocales)),
      tables_(tables != nullptr ? tables : &builtinMessageTable),
      picker_(new LanguagePickerModel(this)) {
  // Tables are immutable and small: one Messages object per language, made
  // up front, so "m" can switch between them without allocating.
  for (AppLanguage language : kAppLanguages) {
    // These must exist before apply(), which reads the entry for the current language through
    // l10n().
    messages_[indexOf(language)] = new Messages(AppLocalizations(tables_(language)), this);
  }
  choice_ = readAppLanguageChoice(store_);
  system_ = resolveAppLanguage(preferred_());
  // Setting the language before apply() makes its previous and new values equal, so construction
  // sets the locale and picker without emitting languageChanged.
  language_ = choice_.value_or(system_);
  apply();
}

L10n* L10n::create(QQmlEngine*, QJSEngine*) {
  L10n* instance = registeredInstance().data();
  if (instance == nullptr) {
    debugLog("L10n sin instancia registrada; se usa una en memoria");
    static MemoryStore fallbackStore;
    static L10n* fallback = new L10n(fallbackStore);
    instance = fallback;
  }
  // Without this the QML engine would take ownership of the singleton and delete it with itself.
  QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
  return instance;
}

void L10n::setInstance(L10n* instance) { registeredInstance() = instance; }

QString L10n::language() const { return codeOf(language_); }

bool L10n::rightToLeft() const { return isRightToLeft(language_); }

QString L10n::choice() const { return choice_ ? codeOf(*choice_) : QString(); }

QString L10n::systemLanguage() const { return codeOf(system_); }

void L10n::choose(const QString& code) {
  std::optional<AppLanguage> choice;
  if (!code.isEmpty() &&
      code != QLatin1String(kAppLanguageSystem.data(), static_cast<qsizetype>(kAppLanguageSystem.size()))) {
    choice = appLanguageOfCode(code.toStdString());
    // An unknown code leaves before the store is written, so the earlier choice stays in force.
    if (!choice) return;
  }
  storeAppLanguageChoice(store_, choice);
  reloadChoice();
}

QString L10n::autonym(const QString& code) const {
  if (auto language = appLanguageOfCode(code.toStdString())) {
    return toQString(languageAutonym(*language));
  }
  return code;
}

void L10n::refreshSystemLanguage() {
  const AppLanguage system = resolveAppLanguage(preferred_());
  if (system == system_) return;
  // With a stored choice, apply() leaves the language as it is, but the picker still needs the new
  // system language for its automatic row.
  system_ = system;
  Q_EMIT systemLanguageChanged();
  apply();
}

void L10n::reloadChoice() {
  const std::optional<AppLanguage> choice = readAppLanguageChoice(store_);
  const bool changed = choice != choice_;
  choice_ = choice;
  if (changed) Q_EMIT choiceChanged();
  apply();
}

void L10n::apply() {
  const AppLanguage previous = language_;
  language_ = choice_.value_or(system_);
  setCurrentLocale(language_);
  QLocale::setDefault(QLocale(language()));
  // The layout direction belongs to QGuiApplication, so it is skipped when there is no application
  // object or only a QCoreApplication.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }
  picker_->update(choice_, system_, l10n());
  // Emitted last, so that handlers find the locale, layout direction and picker already switched.
  if (previous != language_) Q_EMIT languageChanged();
}

}  // namespace tavero
