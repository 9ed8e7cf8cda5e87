#pragma once
// How the settings' account summary shows who is signed in, decided from the
// width it has: the whole "Signed in as <e-mail>" line when it fits in one
// line; else a label line and the e-mail below it; and when the e-mail alone
// does not fit either, the e-mail in two lines, split after its first "@"
// (the part up to and including it, then the domain). Each line is one line
// cut with an ellipsis; a screen reader always reads the whole first form.

#include <QtQml/qqmlregistration.h>
#include <QFont>
#include <QObject>
#include <QString>

namespace tavero {

enum class AccountEmailLayout { oneLine, labelAndEmail, labelAndSplit };

/// The layout for texts of those widths in `available` (all in pixels); an
/// e-mail without "@" is never split.
[[nodiscard]] AccountEmailLayout accountEmailLayout(double fullLineWidth, double emailWidth, double available,
                                                    bool hasAt) noexcept;

/// The two lines of a split e-mail: up to and including the first "@", and
/// the rest. Without "@": the whole text and "".
struct AccountEmailParts {
  QString local;
  QString domain;
};
[[nodiscard]] AccountEmailParts splitAccountEmail(const QString& email);

/// The heading's decision for QML: measures the texts in the heading's font
/// and says which layout to show.
class AccountEmailHeadingModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
  /// The whole line ("Signed in as <e-mail>") in the current language.
  Q_PROPERTY(QString fullLine READ fullLine WRITE setFullLine NOTIFY changed)
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
  Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
  /// "line", "column" or "split".
  Q_PROPERTY(QString layout READ layoutName NOTIFY changed)
  Q_PROPERTY(QString localPart READ localPart NOTIFY changed)
  Q_PROPERTY(QString domainPart READ domainPart NOTIFY changed)

 public:
  explicit AccountEmailHeadingModel(QObject* parent = nullptr);

  QString email() const { return email_; }
  void setEmail(const QString& value);
  QString fullLine() const { return fullLine_; }
  void setFullLine(const QString& value);
  QFont font() const { return font_; }
  void setFont(const QFont& value);
  double availableWidth() const { return available_; }
  void setAvailableWidth(double value);

  AccountEmailLayout layout() const { return layout_; }
  QString layoutName() const;
  QString localPart() const { return parts_.local; }
  QString domainPart() const { return parts_.domain; }

 Q_SIGNALS:
  void changed();

 private:
  void update();

  QString email_;
  QString fullLine_;
  QFont font_;
  double available_ = 0;
  AccountEmailLayout layout_ = AccountEmailLayout::oneLine;
  AccountEmailParts parts_;
};

}  // namespace tavero
