// The download controller over the real queue with a scripted transfer, an
// in-memory store, a scripted component and a recording launcher: folder and
// format keys, the record list that changes row by row, the badge count,
// showing a folder, and the converter handed to the queue.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/download_controller.h"
#include "store/key_value_store.h"
#include "support/fake_engine_operations.h"
#include "support/qt_wait.h"

namespace tavero {
namespace {

using test::waitFor;

// Writes `size` bytes into the partial file, in steps, reporting each; while
// `hold` is set it waits (for a release or the abort) before the last step.
struct ScriptedTransfer {
  // With 4096 bytes a transfer takes four steps of 1024, and a finished record reads "4.0 KB".
  std::int64_t size = 4096;
  // The switches are atomic because a test flips them while transfers are running on other
  // threads.
  std::atomic<bool> hold{false};
  std::atomic<bool> slow{false};
  std::atomic<int> started{0};

  // The returned function keeps a pointer to this object, so the ScriptedTransfer must outlive
  // each controller that was given it.
  DownloadTransfer function() {
    return [this](const std::string&, const std::string& part, const StringMap&, const DownloadProgress& onProgress,
                  DownloadAbort& abort, const PartVersion&) {
      ++started;
      std::filesystem::create_directories(std::filesystem::path(part).parent_path());
      std::ofstream out(part, std::ios::binary | std::ios::app);
      std::int64_t written = 0;
      while (written < size) {
        if (auto aborted = abort.aborted()) throw *aborted;  // a paused transfer stops at once
        // The last step is cut to what is left, so sizes that are not a multiple of 1024 also end
        // exactly at size.
        const std::int64_t step = std::min<std::int64_t>(1024, size - written);
        out << std::string(static_cast<std::size_t>(step), 'v');
        // Flushed before the report, so the file already holds the bytes that progress claims.
        out.flush();
        written += step;
        onProgress(written, size);
        // Slower than the queue's 250 ms between progress events, so each step shows.
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // With the default size the wait begins at 2048 bytes. A transfer that has written
        // everything is not held, and clearing the flag lets a waiting one go on.
        while (hold && written >= size / 2 && written < size) {
          // Checked inside the wait as well: otherwise pausing or deleting a held transfer would
          // have no effect until the hold was released.
          if (auto aborted = abort.aborted()) throw *aborted;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
      return HttpDownloadResult{written, std::string("video/mp4")};
    };
  }
};

// Stands in for starting a file manager: it notes program and arguments and starts nothing. The
// lock is there because the launch may come from another thread than the test's.
struct RecordingLauncher {
  std::mutex mutex;
  std::vector<std::pair<QString, QStringList>> calls;
  RevealLauncher function() {
    return [this](const QString& program, const QStringList& arguments) {
      std::lock_guard lock(mutex);
      calls.emplace_back(program, arguments);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

// The id ends up in the address and from there in the record id: film "2" requested for source
// "src" is record "src|movie:2". Nothing connects to the address, as the transfer is scripted.
QVariantMap film(const QString& id, const QString& name = QStringLiteral("Film")) {
  return {{QStringLiteral("name"), name},
          {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/movie/u/p/") + id + QStringLiteral(".mp4")}};
}

// The fixture's parts are members and the controllers are locals of the tests, so a controller is
// gone before the store, component, transfer and launcher it points to.
class DownloadControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    defaultFolder = temp.filePath(QStringLiteral("support/downloads"));
  }

  // Each call builds a new controller over the same store, which is how the tests imitate a
  // restart.
  std::unique_ptr<DownloadController> make() {
    DownloadControllerParts parts;
    parts.store = &store;
    parts.defaultFolder = defaultFolder;
    parts.component = &component;
    parts.transfer = transfer.function();
    parts.launch = launcher.function();
    // Fixed, so that showing a folder gives the same command whatever system runs the test.
    parts.os = QStringLiteral("linux");
    return std::make_unique<DownloadController>(std::move(parts));
  }

  QTemporaryDir temp;
  QString defaultFolder;
  MemoryStore store;
  // Must stand before component, whose initialiser takes the operations from it.
  test::FakeEngine engine;
  ConversionComponent component{engine.operations()};
  ScriptedTransfer transfer;
  RecordingLauncher launcher;
};

TEST_F(DownloadControllerTest, FormatIsReadByItsExactName) {
  // An absent key and an empty value are separate rows. Only the exact spelling selects the
  // compatible format; other letter cases fall back to the original.
  const struct {
    std::optional<std::string> stored;
    const char* format;
  } rows[] = {
      {std::nullopt, "original"},
      {std::string("mp4Compatible"), "mp4Compatible"},
      {std::string("MP4COMPATIBLE"), "original"},
      {std::string("Mp4compatible"), "original"},
      {std::string("original"), "original"},
      {std::string(""), "original"},
  };
  for (const auto& row : rows) {
    if (row.stored)
      store.setString("downloads_format", *row.stored);
    else
      store.remove("downloads_format");
    // A fresh controller for each row, so the answer comes from the stored value and not from an
    // earlier controller's state.
    EXPECT_EQ(make()->formatName().toStdString(), row.format) << row.stored.value_or("(absent)");
  }
  // The last row left an empty value behind, so this one starts at the original format and the
  // first setFormat is a real change.
  auto controller = make();
  int notified = 0;
  QObject::connect(controller.get(), &DownloadController::settingsChanged, [&] { ++notified; });
  controller->setFormat(QStringLiteral("mp4Compatible"));
  EXPECT_EQ(store.getString("downloads_format"), "mp4Compatible");
  controller->setFormat(QStringLiteral("webm"));  // no such format: ignored
  EXPECT_EQ(store.getString("downloads_format"), "mp4Compatible");
  // One change and one ignored name: listeners hear of the first only.
  EXPECT_EQ(notified, 1);
}

TEST_F(DownloadControllerTest, FolderIsAbsoluteWritableOrRefused) {
  auto controller = make();
  EXPECT_EQ(controller->folder(), defaultFolder);

  const QString chosen = temp.filePath(QStringLiteral("new/deep/films"));
  int notified = 0;
  QObject::connect(controller.get(), &DownloadController::settingsChanged, [&] { ++notified; });
  // Surrounding blanks are trimmed before the path is used, and missing folders are created at all
  // levels.
  EXPECT_TRUE(controller->setFolder(QStringLiteral("  ") + chosen + QStringLiteral("\t")));
  EXPECT_EQ(store.getString("downloads_folder"), chosen.toStdString());
  EXPECT_EQ(controller->folder(), chosen);
  EXPECT_TRUE(QFileInfo(chosen).isDir());
  // The file used to try out writing must not stay behind in the user's folder.
  EXPECT_FALSE(QFile::exists(chosen + QStringLiteral("/.tavero_write_test")));
  EXPECT_EQ(notified, 1);

  // Refused: the key, the folder and the listeners all stay as they were.
  QFile regular(temp.filePath(QStringLiteral("a-file")));
  ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
  regular.close();
  QDir readOnly(temp.filePath(QStringLiteral("locked")));
  ASSERT_TRUE(readOnly.mkpath(QStringLiteral(".")));
  // Listing and entering stay allowed but writing does not, so creating "films" inside has to
  // fail.
  QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::ExeOwner);
  const QString cwd = QDir::currentPath();
  // Moves to the temporary folder, so a relative path taken by mistake would create its folder
  // there, where the check below finds it.
  QDir::setCurrent(temp.path());
  const QString refused[] = {
      temp.filePath(QStringLiteral("a-file/below")),  // below a regular file
      QStringLiteral("relative/films"),               // not absolute
      QStringLiteral("-films"),
      QStringLiteral("./films"),
  };
  for (const QString& folder : refused) {
    EXPECT_FALSE(controller->setFolder(folder)) << folder.toStdString();
    // Checked after each refusal, so a failure names the path that changed the setting.
    EXPECT_EQ(store.getString("downloads_folder"), chosen.toStdString());
  }
  // A read-only folder (root writes anywhere, so only for other users).
  if (::geteuid() != 0) {
    EXPECT_FALSE(controller->setFolder(readOnly.filePath(QStringLiteral("films"))));
  }
  EXPECT_FALSE(QDir(temp.filePath(QStringLiteral("relative"))).exists());  // nothing made below the cwd
  // The working directory is put back before the temporary folder is deleted, and the next line
  // returns the write permission so that deleting can succeed.
  QDir::setCurrent(cwd);
  QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(notified, 1);

  // Blank: back to the default folder.
  EXPECT_TRUE(controller->setFolder(QStringLiteral(" \t ")));
  // The default is expressed by removing the key, not by storing its path, so a later change of
  // the default folder would be followed.
  EXPECT_FALSE(store.getString("downloads_folder").has_value());
  EXPECT_EQ(controller->folder(), defaultFolder);
  EXPECT_EQ(notified, 2);
}

TEST_F(DownloadControllerTest, RecordListChangesRowByRowAndTheBadgeCounts) {
  // Both switches are set before the first request: the hold keeps two transfers unfinished during
  // the checks, and the slow steps let progress events through.
  transfer.hold = true;
  transfer.slow = true;
  auto controller = make();
  DownloadRecordsModel* model = controller->records();
  // The signals are counted because a view keeps its position and delegates through row changes
  // but rebuilds on a reset.
  int resets = 0, inserted = 0, removed = 0;
  std::vector<std::pair<int, int>> changedRows;
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
  QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
    changedRows.emplace_back(from.row(), to.row());
  });

  // An empty string means the request was accepted; otherwise the return value is the text to
  // show.
  EXPECT_EQ(controller->request(QStringLiteral("src"), film(QStringLiteral("1"), QStringLiteral("One"))), "");
  EXPECT_EQ(controller->request(QStringLiteral("src"), film(QStringLiteral("2"), QStringLiteral("Two"))), "");
  EXPECT_EQ(controller->activeCount(), 2);
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(inserted, 2);
  // Newest first.
  EXPECT_EQ(model->data(model->index(0), DownloadRecordsModel::RecordIdRole).toString(), "src|movie:2");

  // Progress of the two transfers changes their rows only.
  ASSERT_TRUE(waitFor([&] {
    // Row 1 is film "1", since the newer film "2" took row 0.
    const QVariantMap view = model->data(model->index(1), DownloadRecordsModel::ViewRole).toMap();
    return view.value(QStringLiteral("status")).toString() == "downloading" &&
           view.value(QStringLiteral("statusText")).toString().startsWith("Downloading ") && !changedRows.empty();
  }));
  // First and last row are equal, so no notification spans several records.
  for (const auto& [from, to] : changedRows) EXPECT_EQ(from, to);

  // A third: queued behind the two; a live channel is refused with its text.
  controller->request(QStringLiteral("src"), film(QStringLiteral("3")));
  // The badge counts waiting downloads too, not only the two that are running.
  EXPECT_EQ(controller->activeCount(), 3);
  // The refusal comes back as text and leaves no record, so the row count stays at three.
  EXPECT_EQ(controller->request(QStringLiteral("src"), {{QStringLiteral("name"), QStringLiteral("News")},
                                                        {QStringLiteral("url"), QStringLiteral("http://h/live/1")}}),
            "Live channels can't be downloaded.");
  EXPECT_EQ(model->rowCount(), 3);

  // Pause one, delete another: one row changes, one goes.
  controller->pause(QStringLiteral("src|movie:1"));
  // Deleting a running download takes effect once its transfer has stopped, hence the wait for the
  // row to go.
  controller->remove(QStringLiteral("src|movie:2"));
  ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2; }));
  EXPECT_EQ(removed, 1);
  // Released only now. Film "3" can then run to its end, and the paused film "1" no longer counts
  // as active.
  transfer.hold = false;
  transfer.slow = false;
  ASSERT_TRUE(waitFor([&] { return controller->activeCount() == 0; }));
  // Records are looked up by source and address; the default name "Film" used here plays no part.
  EXPECT_EQ(controller->recordOf(QStringLiteral("src"), film(QStringLiteral("3"))).value(QStringLiteral("sizeLine")),
            "Downloaded · 4.0 KB");
  EXPECT_EQ(controller->recordOf(QStringLiteral("src"), film(QStringLiteral("1"))).value(QStringLiteral("status")),
            "interrupted");
  // Covers the whole scenario: insertions, progress, pause and removal all went through without a
  // model reset.
  EXPECT_EQ(resets, 0);

  // The records outlive the controller.
  controller.reset();
  // The first controller is destroyed before this one reads the store, so just one at a time works
  // on the records.
  auto again = make();
  EXPECT_EQ(again->records()->rowCount(), 2);
  EXPECT_EQ(again->recordOf(QStringLiteral("src"), film(QStringLiteral("3"))).value(QStringLiteral("status")), "done");
}

TEST_F(DownloadControllerTest, RevealStartsXdgOpenWithTheFolderOnlyForAFileThatIsThere) {
  auto controller = make();
  // The file takes its name from the title, which is why Nine.mp4 is removed further down.
  controller->request(QStringLiteral("src"), film(QStringLiteral("9"), QStringLiteral("Nine")));
  ASSERT_TRUE(waitFor([&] {
    return controller->recordOf(QStringLiteral("src"), film(QStringLiteral("9"))).value(QStringLiteral("status")) ==
           "done";
  }));
  const QString id = QStringLiteral("src|movie:9");
  std::vector<bool> finished;
  QObject::connect(controller.get(), &DownloadController::revealFinished,
                   [&](const QString&, bool shown) { finished.push_back(shown); });

  EXPECT_TRUE(controller->reveal(id));
  // The outcome arrives by signal, so the launch is checked only after it has been reported.
  ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
  EXPECT_TRUE(finished.at(0));
  ASSERT_EQ(launcher.count(), 1u);
  EXPECT_EQ(launcher.calls[0].first, "xdg-open");
  EXPECT_EQ(launcher.calls[0].second, QStringList{defaultFolder});

  // The file deleted behind the application's back: false, nothing started.
  ASSERT_TRUE(QFile::remove(defaultFolder + QStringLiteral("/Nine.mp4")));
  // The record still says done, so the file itself must be looked for at the moment of the call.
  EXPECT_FALSE(controller->reveal(id));
  EXPECT_FALSE(controller->reveal(QStringLiteral("src|movie:404")));
  // Gives a launch that was wrongly started time to show up before the count is compared.
  test::spin(50);
  EXPECT_EQ(launcher.count(), 1u);
  // One success and two refusals: a refused reveal is reported through the signal as well as by
  // the return value.
  EXPECT_EQ(finished.size(), 3u);
  EXPECT_FALSE(finished.at(1));
}

// On Linux only the containing folder is passed, while Windows and macOS get the file itself to
// select it. An unknown system starts nothing, so program and arguments stay empty. The path need
// not exist: checking for the file is left to the controller's reveal.
TEST(RevealInFolder, ProgramAndArgumentsPerSystem) {
  const QString path = QStringLiteral("/home/u/Films/Film.mkv");
  const struct {
    const char* os;
    bool shown;
    QString program;
    QStringList arguments;
  } rows[] = {
      {"linux", true, QStringLiteral("xdg-open"), {QStringLiteral("/home/u/Films")}},
      {"windows", true, QStringLiteral("explorer.exe"), {QStringLiteral("/select,"), path}},
      {"macos", true, QStringLiteral("open"), {QStringLiteral("-R"), path}},
      {"haiku", false, QString(), {}},
  };
  for (const auto& row : rows) {
    QString program;
    QStringList arguments;
    const bool shown = revealInFolder(path, QString::fromLatin1(row.os), [&](const QString& p, const QStringList& a) {
      program = p;
      arguments = a;
    });
    EXPECT_EQ(shown, row.shown) << row.os;
    EXPECT_EQ(program, row.program) << row.os;
    EXPECT_EQ(arguments, row.arguments) << row.os;
  }
  // A launcher returns nothing and can fail only by throwing; the exception must turn into false
  // and not reach the caller.
  EXPECT_FALSE(revealInFolder(path, QStringLiteral("linux"),
                              [](const QString&, const QStringList&) { throw std::runtime_error("no file manager"); }));
  // The real launcher: a program that is not there is a false, not a crash.
  EXPECT_FALSE(revealInFolder(path, QStringLiteral("linux"), [](const QString&, const QStringList& a) {
    launchAndWait(QStringLiteral("/nonexistent/xdg-open"), a);
  }));
}

TEST_F(DownloadControllerTest, ComponentStateAndRemovalSetTheFormatBack) {
  auto controller = make();
  // The compatible format can be chosen before the component is there.
  controller->setFormat(QStringLiteral("mp4Compatible"));
  EXPECT_FALSE(controller->engineInstalled());
  int engineChanges = 0;
  QObject::connect(controller.get(), &DownloadController::engineChanged, [&] { ++engineChanges; });
  ASSERT_TRUE(controller->installEngine());
  EXPECT_TRUE(controller->engineInstalling());
  // The second call is refused while the first install runs, and false tells the caller that
  // nothing was started.
  EXPECT_FALSE(controller->installEngine());  // one at a time
  ASSERT_TRUE(waitFor([&] { return !controller->engineInstalling(); }));
  EXPECT_TRUE(controller->engineInstalled());
  // Progress came in whole percents: far fewer notifications than the 201 reports.
  EXPECT_LE(engineChanges, 103);

  controller->removeEngine();
  // The format goes back at once, in memory and in the store, while the removal itself is still
  // waited for below.
  EXPECT_EQ(controller->format(), DownloadFormat::original);
  EXPECT_EQ(store.getString("downloads_format"), "original");
  ASSERT_TRUE(waitFor([&] { return !controller->engineInstalled(); }));
  EXPECT_FALSE(engine.installed.load());
}

TEST(DownloadConverterAdapter, OutcomesBecomeStatesAndCancelReachesTheComponent) {
  // Each way a conversion can end is listed, including failures and cancelling, so the adapter is
  // checked for more than the good outcomes.
  const ConvertEnd ends[] = {ConvertEnd::unneeded,  ConvertEnd::copied,    ConvertEnd::audioConverted,
                             ConvertEnd::converted, ConvertEnd::noEncoder, ConvertEnd::engineMissing,
                             ConvertEnd::failed,    ConvertEnd::cancelled};
  for (const ConvertEnd end : ends) {
    // States and ends share their names, which ties the two enumerations together: renaming a
    // value on one side only fails here.
    EXPECT_EQ(conversionStateName(conversionStateOf(end)), convertEndName(end));
    // The scripted conversion reports half and then ends as told, so state, detail and progress
    // can each be seen passing through unchanged.
    const DownloadConverter convert = downloadConverterOver(
        [end](const std::string&, const std::string&, const ConvertProgress& progress, ConvertAbort*) {
          progress(0.5);
          return ConvertOutcome{end, std::string("detail")};
        });
    CancelToken token;
    double seen = 0;
    const DownloadConversionOutcome outcome = convert(
        "in", "out", [&](double f) { seen = f; }, token);
    EXPECT_EQ(outcome.state, conversionStateOf(end));
    EXPECT_EQ(outcome.detail, "detail");
    EXPECT_EQ(seen, 0.5);
  }

  // The queue's cancel reaches the running conversion's handle.
  CancelToken token;
  // Makes sure the cancel arrives during the conversion; a token cancelled earlier would not test
  // the link to the running handle.
  std::atomic<bool> running{false};
  const DownloadConverter waits =
      downloadConverterOver([&](const std::string&, const std::string&, const ConvertProgress&, ConvertAbort* abort) {
        running = true;
        while (!abort->cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ConvertOutcome{ConvertEnd::cancelled, std::nullopt};
      });
  // Cancelling needs its own thread, because the conversion call below blocks until its abort
  // handle says cancelled.
  std::thread canceller([&] {
    while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    token.cancel();
  });
  EXPECT_EQ(waits("in", "out", {}, token).state, ConversionState::cancelled);
  // Joined before token and running leave scope, as the thread refers to both.
  canceller.join();

  // Without a component every conversion keeps the original.
  CancelToken unused;
  EXPECT_EQ(downloadConverterOver({})("in", "out", {}, unused).state, ConversionState::engineMissing);
}

}  // namespace
}  // namespace tavero
