#include "widgets/account_email_heading.h"

#include <QFontMetricsF>

#include <cmath>

namespace tavero {

AccountEmailLayout accountEmailLayout(double fullLineWidth, double emailWidth, double available, bool hasAt) noexcept {
  if (fullLineWidth <= available) return AccountEmailLayout::oneLine;
  if (!hasAt || emailWidth <= available) return AccountEmailLayout::labelAndEmail;
  return AccountEmailLayout::labelAndSplit;
}

AccountEmailParts splitAccountEmail(const QString& email) {
  const qsizetype at = email.indexOf(QLatin1Char('@'));
  if (at < 0) return {email, QString()};
  return {email.left(at + 1), email.mid(at + 1)};
}

AccountEmailHeadingModel::AccountEmailHeadingModel(QObject* parent) : QObject(parent) {}

void AccountEmailHeadingModel::setEmail(const QString& value) {
  if (value == email_) return;
  email_ = value;
  update();
}

void AccountEmailHeadingModel::setFullLine(const QString& value) {
  if (value == fullLine_) return;
  fullLine_ = value;
  update();
}

void AccountEmailHeadingModel::setFont(const QFont& value) {
  if (value == font_) return;
  font_ = value;
  update();
}

void AccountEmailHeadingModel::setAvailableWidth(double value) {
  if (value == available_) return;
  available_ = value;
  update();
}

QString AccountEmailHeadingModel::layoutName() const {
  switch (layout_) {
    case AccountEmailLayout::oneLine:
      return QStringLiteral("line");
    case AccountEmailLayout::labelAndEmail:
      return QStringLiteral("column");
    case AccountEmailLayout::labelAndSplit:
      return QStringLiteral("split");
  }
  return QStringLiteral("line");
}

void AccountEmailHeadingModel::update() {
  // Measured as one unwrapped line, as it would be laid out: a line fits
  // when its advance is no wider than the space (rounded up, so a text that
  // needs a fraction of a pixel more is not squeezed).
  const QFontMetricsF metrics(font_);
  const auto width = [&](const QString& text) { return std::ceil(metrics.horizontalAdvance(text)); };
  layout_ = accountEmailLayout(width(fullLine_), width(email_), available_, email_.contains(QLatin1Char('@')));
  parts_ = splitAccountEmail(email_);
  Q_EMIT changed();
}

}  // namespace tavero
