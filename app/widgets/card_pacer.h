#pragma once
// Hands the cards of a view their content a few at a time. A jump over a
// long grid hands a whole screen of cards new items at once, and their
// texts, pictures and badges together take longer than a frame on the GUI
// thread. A card placed by the view shows its placeholder (the letter on
// the backdrop) and asks here; the pacer sets its `ready` property in the
// event loop's next turns, in the order the cards asked, each turn taking
// cards until its budget is spent, so that frames and input run between
// turns. A card that goes back to the view's pool before its turn leaves
// the line.

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <deque>

namespace tavero {

class CardPacer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  /// Milliseconds of cards per turn of the event loop; the card that
  /// crosses it still finishes, and every turn takes at least one card.
  Q_PROPERTY(double budgetMs READ budgetMs WRITE setBudgetMs NOTIFY budgetMsChanged)
  /// No card waits.
  Q_PROPERTY(bool idle READ idle NOTIFY idleChanged)

 public:
  explicit CardPacer(QObject* parent = nullptr);

  double budgetMs() const { return budgetMs_; }
  void setBudgetMs(double ms);
  bool idle() const { return line_.empty(); }

  /// Puts a card in line (once: a card already waiting keeps its place).
  /// It must have a writable bool `ready`.
  Q_INVOKABLE void queue(QObject* card);
  /// Takes a card out of the line (its `ready` stays as it is).
  Q_INVOKABLE void drop(QObject* card);

  /// Turns taken and cards made ready since the pacer was made (tests).
  int turns() const { return turns_; }
  int readied() const { return readied_; }

 Q_SIGNALS:
  void budgetMsChanged();
  void idleChanged();

 private:
  void turn();

  double budgetMs_ = 4;
  std::deque<QPointer<QObject>> line_;
  QTimer timer_;
  int turns_ = 0;
  int readied_ = 0;
};

}  // namespace tavero
