// The pacer that hands cards their content a few per turn of the event
// loop: cards become ready in the order they asked, a turn stops once its
// budget is spent, a card leaves the line when dropped or destroyed, and a
// card asking twice keeps its first place.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "support/qt_wait.h"
#include "widgets/card_pacer.h"

namespace tavero {
namespace {

using test::waitFor;

// A card with the `ready` property the pacer sets: it notes the turn it
// became ready in and can take some time over it, as a card laying out its
// texts does.
class Card : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ ready WRITE setReady NOTIFY readyChanged)

 public:
  struct Note {
    int turn;
    int card;
    bool operator==(const Note&) const = default;
  };
  Card(int id, const CardPacer& pacer, std::vector<Note>& notes, double costMs = 0)
      : id_(id), pacer_(pacer), notes_(notes), costMs_(costMs) {}
  bool ready() const { return ready_; }
  void setReady(bool ready) {
    if (ready == ready_) return;
    ready_ = ready;
    if (ready) {
      notes_.push_back({pacer_.turns(), id_});
      QElapsedTimer clock;
      clock.start();
      while (static_cast<double>(clock.nsecsElapsed()) / 1e6 < costMs_) {
      }
    }
    Q_EMIT readyChanged();
  }

 Q_SIGNALS:
  void readyChanged();

 private:
  int id_;
  const CardPacer& pacer_;
  std::vector<Note>& notes_;
  double costMs_;
  bool ready_ = false;
};

using Note = Card::Note;

std::vector<std::unique_ptr<Card>> makeCards(int n, const CardPacer& pacer, std::vector<Note>& notes,
                                             double costMs = 0) {
  std::vector<std::unique_ptr<Card>> cards;
  for (int i = 0; i < n; ++i) cards.push_back(std::make_unique<Card>(i, pacer, notes, costMs));
  return cards;
}

TEST(CardPacing, CardsBecomeReadyInTheOrderTheyAskedOnePerTurnWithoutBudget) {
  CardPacer pacer;
  pacer.setBudgetMs(0);
  std::vector<Note> notes;
  auto cards = makeCards(5, pacer, notes);
  EXPECT_TRUE(pacer.idle());
  for (int i : {2, 0, 4, 1, 3}) pacer.queue(cards[static_cast<std::size_t>(i)].get());
  // Asking again keeps the first place; nothing is ready before a turn.
  pacer.queue(cards[2].get());
  pacer.queue(nullptr);
  EXPECT_FALSE(pacer.idle());
  EXPECT_TRUE(notes.empty());
  ASSERT_TRUE(waitFor([&] { return pacer.idle(); }));
  // One card per turn (a turn counts itself before its first card).
  EXPECT_EQ(notes, (std::vector<Note>{{1, 2}, {2, 0}, {3, 4}, {4, 1}, {5, 3}}));
  EXPECT_EQ(pacer.readied(), 5);
}

TEST(CardPacing, DroppedAndDestroyedCardsLeaveTheLine) {
  CardPacer pacer;
  pacer.setBudgetMs(0);
  std::vector<Note> notes;
  auto cards = makeCards(4, pacer, notes);
  for (const auto& c : cards) pacer.queue(c.get());
  pacer.drop(cards[1].get());
  cards[2].reset();
  // Dropping a card that does not wait changes nothing.
  pacer.drop(cards[1].get());
  ASSERT_TRUE(waitFor([&] { return pacer.idle(); }));
  EXPECT_EQ(notes, (std::vector<Note>{{1, 0}, {3, 3}}));
  EXPECT_FALSE(cards[1]->ready());
  // The only card dropped: the line empties without a turn.
  const int turns = pacer.turns();
  pacer.queue(cards[1].get());
  pacer.drop(cards[1].get());
  EXPECT_TRUE(pacer.idle());
  test::spin(20);
  EXPECT_EQ(pacer.turns(), turns);
  EXPECT_FALSE(cards[1]->ready());
}

TEST(CardPacing, ACardReadiedInATurnMayAskForAnother) {
  // A card whose content, once ready, brings a card of its own (as a row
  // laying out more cards may): the second is taken in the same turn, and
  // the turn asked for by its queueing finds the line empty.
  CardPacer pacer;
  pacer.setBudgetMs(60'000);
  std::vector<Note> notes;
  auto cards = makeCards(2, pacer, notes);
  QObject::connect(cards[0].get(), &Card::readyChanged, &pacer, [&] { pacer.queue(cards[1].get()); });
  pacer.queue(cards[0].get());
  ASSERT_TRUE(waitFor([&] { return pacer.idle() && cards[1]->ready(); }));
  test::spin(50);
  EXPECT_TRUE(pacer.idle());
  EXPECT_EQ(notes, (std::vector<Note>{{1, 0}, {1, 1}}));
  EXPECT_EQ(pacer.readied(), 2);
  // The pacer still works after that.
  auto more = makeCards(1, pacer, notes);
  pacer.queue(more[0].get());
  ASSERT_TRUE(waitFor([&] { return more[0]->ready(); }));
  EXPECT_EQ(pacer.readied(), 3);
}

TEST(CardPacing, ATurnTakesCardsUntilItsBudgetIsSpent) {
  // Forty cards of a millisecond each: a 3 ms turn takes a few (the card
  // that crosses the budget still finishes); a large budget takes them all
  // in one turn.
  struct Case {
    double budgetMs;
    int minTurns;
    int maxTurns;
  };
  for (const Case& c : {Case{3, 10, 40}, Case{60'000, 1, 1}}) {
    CardPacer pacer;
    pacer.setBudgetMs(c.budgetMs);
    std::vector<Note> notes;
    auto cards = makeCards(40, pacer, notes, 1.0);
    for (const auto& each : cards) pacer.queue(each.get());
    ASSERT_TRUE(waitFor([&] { return pacer.idle(); }));
    ASSERT_EQ(notes.size(), 40U);
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].card, static_cast<int>(i));
    EXPECT_GE(pacer.turns(), c.minTurns) << c.budgetMs;
    EXPECT_LE(pacer.turns(), c.maxTurns) << c.budgetMs;
    // No turn took more than its budget's worth of cards (plus the one
    // that crossed it).
    int most = 0;
    for (int turn = 1; turn <= pacer.turns(); ++turn) {
      most = std::max(most, static_cast<int>(std::count_if(notes.begin(), notes.end(),
                                                           [turn](const Note& n) { return n.turn == turn; })));
    }
    EXPECT_LE(most, c.budgetMs < 100 ? 4 : 40) << c.budgetMs;
  }
}

}  // namespace
}  // namespace tavero

#include "card_pacer_test.moc"
