/*
 * Serves a flat list of language rows whose contents are replaced as a whole by update() and read
 * through roles in data(). Until the first update() there are no message texts, so the automatic
 * row has an empty title and subtitle, while the language rows already show their autonyms.
 */
#include "l10n/language_picker_model.h"

#include "glue/qt_text.h"

namespace tavero {

LanguagePickerModel::LanguagePickerModel(QObject* parent)
    : QAbstractListModel(parent), entries_(languagePickerEntries(std::nullopt)) {}

int LanguagePickerModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant LanguagePickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const LanguagePickerEntry& entry = entries_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KeyRole:
      return toQString(entry.key);
    case CodeRole:
      return entry.language ? toQString(languageCode(*entry.language)) : QString();
    case TitleRole:
    case Qt::DisplayRole:
      if (entry.language) return toQString(languageAutonym(*entry.language));
      return l10n_ ? toQString(l10n_->settingsLanguageAutomatic()) : QString();
    case SubtitleRole:
      // Only the automatic row has a subtitle; it names the system language in that language's own
      // spelling.
      if (entry.language || !l10n_) return QString();
      return toQString(l10n_->settingsLanguageAutomaticDetail(languageAutonym(system_)));
    case SelectedRole:
      return entry.selected;
    case RightToLeftRole:
      return entry.language && isRightToLeft(*entry.language);
    default:
      return {};
  }
}

QHash<int, QByteArray> LanguagePickerModel::roleNames() const {
  return {{KeyRole, "key"},           {CodeRole, "code"},         {TitleRole, "title"},
          {SubtitleRole, "subtitle"}, {SelectedRole, "selected"}, {RightToLeftRole, "rightToLeft"}};
}

void LanguagePickerModel::update(std::optional<AppLanguage> choice, AppLanguage systemLanguage,
                                 const AppLocalizations& l10n) {
  // No row insertion or removal is signalled, so languagePickerEntries must return the same number
  // of rows in the same order for every choice.
  entries_ = languagePickerEntries(choice);
  system_ = systemLanguage;
  l10n_ = l10n;
  if (!entries_.empty()) {
    // Without a role list, dataChanged tells views that all roles of these rows may have changed.
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
  }
}

}  // namespace tavero
