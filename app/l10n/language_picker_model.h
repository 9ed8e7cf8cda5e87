#pragma once
// The rows of the language picker: the automatic entry, then the eleven
// interface languages by autonym. Rows never move; a change of language or
// choice only changes their data, so the picker's delegates stay in place.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <optional>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/language_names.h"

namespace tavero {

class LanguagePickerModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The picker's rows come from L10n.picker")

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,  ///< identifying key: "language-system", "language-de"
    CodeRole,                    ///< "" for the automatic entry, else the code
    TitleRole,                   ///< settingsLanguageAutomatic, or the autonym
    SubtitleRole,                ///< the system language for the automatic entry, else ""
    SelectedRole,
    RightToLeftRole,  ///< the title is written right to left
  };
  Q_ENUM(Role)

  explicit LanguagePickerModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  /// Shows the stored choice (none: automatic), the language the automatic
  /// entry gives, and texts from `l10n`.
  void update(std::optional<AppLanguage> choice, AppLanguage systemLanguage, const AppLocalizations& l10n);

 private:
  std::vector<LanguagePickerEntry> entries_;
  AppLanguage system_ = AppLanguage::en;
  std::optional<AppLocalizations> l10n_;
};

}  // namespace tavero
