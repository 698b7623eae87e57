/*
 * Drives the app and account review summaries in a real main window and checks what they show:
 * counts, pickers, the filter menu, search, translation, and the cards after a download. Each test
 * seeds a `fixture::ReviewStore`, places a fresh summary view through `place`, then waits with
 * QTRY macros, because loads and card measuring finish later. Downloads are simulated by rewriting
 * a row on a background context and posting `StoreChange::dataRefreshed`. Filter and sort settings
 * are shared by every summary, so each test that changes them puts the defaults back before it
 * ends.
 */
#include "app/ReviewFixture.h"
#include "Fennick/Persistence/ManagedApp.h"
#include "Fennick/Persistence/ManagedAppVersion.h"
#include "app/models/SettingsKeys.h"
#include "app/models/AccountSummaryViewModel.h"
#include "app/models/AppSummaryViewModel.h"
#include "app/models/ReviewListModel.h"
#include "app/views/AccountSummaryView.h"
#include "app/views/AppSummaryView.h"
#include "app/views/ReviewListView.h"
#include "app/views/ReviewCardDelegate.h"
#include "app/views/ReviewView.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "support/TestHome.h"

#include "ViewTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolBar>

using namespace Vantorel;
using fixture::Seed;
using platform::store::ObjectId;

namespace {

// Collects the picker's texts in index order, so a whole picker can be compared in one QCOMPARE;
// an empty box gives an empty list.
QStringList itemsOf(const QComboBox &box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items.append(box.itemText(i));
    return items;
}

// Titles in the model's row order, which is the order the list shows its cards.
QStringList titlesOf(const ReviewListView &list)
{
    QStringList titles;
    for (const auto &review : list.reviewModel()->reviews())
        titles.append(review->title());
    return titles;
}

// One change of a review's row (or the rows it points to), as a download makes it.
using RowEdit = std::function<void(Fennick::ManagedReview &)>;
// What a card shows of one field.
using ShownField = std::function<QString(const ReviewCardLayout &)>;
// Something the user or a download does to a summary shown in a window.
using SummaryChange = std::function<void(AppSummaryView &, fixture::ReviewStore &)>;

// A download on a background context rewrites one review's row, and says so.
void download(const ObjectId &review, const RowEdit &edit)
{
    // `waitForFinished` keeps `review` and `edit` alive for the by-reference capture, and it means
    // the row is saved before the notice below is posted.
    Fennick::PersistenceController::shared()
        .container()
        .performBackgroundTask([&](platform::store::Context &context) {
            edit(*context.existingObject<Fennick::ManagedReview>(review));
            context.save();
        })
        .waitForFinished();
    // Posted only after the save, so a reload it sets off reads the rewritten row.
    StoreChange::post(StoreChange::dataRefreshed);
}

// Forty reviews of every rating, a third answered, every other one of `older`, most of them about
// the forecast.
void addReviews(fixture::ReviewStore &store, const std::optional<ObjectId> &older)
{
    // Review i is dated i days before this start, so i = 0 is the newest. For example, i = 6 is
    // answered, has rating 2 and a one-sentence forecast body (6 % 4 = 2, 1 + 6 % 3 = 1), and
    // belongs to `older`. Fourteen of the forty are answered (0, 3, …, 39) and ten say "Quiet
    // days.".
    const QDateTime start(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < 40; ++i) {
        const bool answered = i % 3 == 0;
        store.add(Seed{.title = QStringLiteral("Review %1").arg(i),
                       .body = i % 4 == 0 ? QStringLiteral("Quiet days.")
                                          : QStringLiteral("The forecast was right every morning. ").repeated(1 + i % 3),
                       .rating = 1 + i % 5,
                       .responseText = answered ? std::optional<QString>(QStringLiteral("Thank you!")) : std::nullopt,
                       .responseIdentifier = answered ? std::optional<QString>(QStringLiteral("resp-%1").arg(i))
                                                      : std::nullopt,
                       .created = start.addDays(-i),
                       .version = i % 2 == 0 ? older : std::nullopt});
    }
}

// Scrolls well down, the top card's header 30 pixels above the viewport; returns that card and
// where its top is.
std::pair<std::optional<ObjectId>, int> scrollDown(ReviewListView &list)
{
    // Brings card 20 to the top first, so that the extra 30 pixels below leave some card cut off
    // by the viewport's top edge.
    list.scrollToReview(list.reviewModel()->reviewAt(20)->id());
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + 30);
    // When no card is at the top, the offset is reported as 0; callers check `top` before using
    // it.
    const std::optional<ObjectId> top = list.topReviewId();
    return {top, top ? list.reviewRect(*top).top() : 0};
}

// The list shows its first card whole at the top, or else `top` where it was: right away, and
// again once every card is measured.
void checkPlace(ReviewListView &list, bool fromStart, const ObjectId &top, int topOffset)
{
    // The first pass checks the place straight after the reload. The second checks it after
    // measuring has ended, since measured heights can move the cards again and the list has to
    // keep the same place.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            QTRY_VERIFY(!list.isMeasuring());
        if (fromStart) {
            // Both the scroll bar and the first card's rect must be at 0, so a card pushed down by
            // a header gap or a leftover offset fails here.
            QCOMPARE(list.verticalScrollBar()->value(), 0);
            QCOMPARE(list.reviewRect(list.reviewModel()->reviewAt(0)->id()).top(), 0);
        } else {
            QCOMPARE(list.topReviewId(), top);
            QCOMPARE(list.reviewRect(top).top(), topOffset);
        }
    }
}

// Picks the choice a picker shows already, from its popup.
void pickAgain(QComboBox &picker)
{
    // Return on the popup's view picks its current item again, which emits an activation without
    // changing the index.
    picker.showPopup();
    QTest::keyClick(picker.view(), Qt::Key_Return);
}

}  // namespace

// QTest data columns and QFETCH need these std::function types registered as metatypes.
Q_DECLARE_METATYPE(RowEdit)
Q_DECLARE_METATYPE(ShownField)
Q_DECLARE_METATYPE(SummaryChange)

class SummaryViewsTest : public QObject {
    Q_OBJECT

    // The summary in a window, its search field in the window's toolbar, as the main window
    // places it.
    std::unique_ptr<QMainWindow> m_window;

    // Replaces any earlier window, which deletes the view it held. Returns nullptr when the window
    // is never exposed, so each caller's QVERIFY stops the test before the view is used.
    template <class View>
    View *place(View *view)
    {
        m_window = std::make_unique<QMainWindow>();
        m_window->resize(820, 700);
        QToolBar *toolbar = m_window->addToolBar(QStringLiteral("main"));
        // The search field is moved into the toolbar, as the main window does; the view keeps it
        // reachable through `searchField()`.
        toolbar->addWidget(view->searchField());
        m_window->setCentralWidget(view);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get()) ? view : nullptr;
    }

private slots:
    void initTestCase()
    {
        // Keeps keychain access in memory for the whole run.
        platform::Keychain::useInMemoryBackendForTesting();
        // A fixed locale and font make count texts, dates, line breaks and card heights the same
        // on every machine, which the text and height comparisons rely on.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        // Turned on so the translate button can appear; `translationSwitchReachesTheCards` flips
        // it and leaves it on again.
        platform::UserDefaults::standard().setValue(SettingsKey::enableTranslationSupport, true);
    }

    void cleanup()
    {
        // Deleting the window deletes the view. Objects queued with deleteLater are then flushed,
        // so none of them outlive this test into the next.
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void countTexts()
    {
        // Only 1 takes the singular; 0 and large counts use the plural without grouping
        // separators.
        QCOMPARE(AppSummaryView::countText(0), QStringLiteral("0 reviews"));
        QCOMPARE(AppSummaryView::countText(1), QStringLiteral("1 review"));
        QCOMPARE(AppSummaryView::countText(2), QStringLiteral("2 reviews"));
        QCOMPARE(AppSummaryView::countText(20000), QStringLiteral("20000 reviews"));
    }

    void appSummary()
    {
        // Three reviews: two without a version and one of the older "10.0".
        fixture::ReviewStore store(std::nullopt, QStringLiteral("Weather Pro"), QStringLiteral("2.1"));
        const ObjectId older = store.addVersion(QStringLiteral("10.0"));
        store.add(Seed{.title = QStringLiteral("Lovely forecasts"), .body = QStringLiteral("Accurate and quick."),
                       .rating = 5, .isNew = true, .created = QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::UTC)});
        store.add(Seed{.title = QStringLiteral("Crashes on start"), .body = QStringLiteral("Since the update it crashes."),
                       .territory = QStringLiteral("DEU"), .language = QStringLiteral("de"), .rating = 1,
                       .created = QDateTime(QDate(2024, 5, 2), QTime(9, 0), Qt::UTC), .version = older});
        store.add(Seed{.title = QStringLiteral("Good"), .body = QStringLiteral("Does what it says; the widget is nice."),
                       .rating = 4, .responseText = QStringLiteral("Thank you!"),
                       .responseIdentifier = QStringLiteral("resp"),
                       .created = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC)});

        AppSummaryView *view = place(new AppSummaryView(store.app()));
        QVERIFY(view);
        ReviewListView *list = view->reviewList();
        // The list loads asynchronously, so the row count is polled before anything else is read.
        QTRY_COMPARE(list->reviewModel()->rowCount(), 3);
        QCOMPARE(view->countLabel()->text(), QStringLiteral("3 reviews"));
        // Newest first, matching the default "↓ Date" checked just below.
        QCOMPARE(titlesOf(*list), (QStringList{QStringLiteral("Lovely forecasts"), QStringLiteral("Crashes on start"),
                                               QStringLiteral("Good")}));

        // Pickers and menu.
        QTRY_COMPARE(itemsOf(*view->versionPicker()),
                     (QStringList{QStringLiteral("All Versions"), QStringLiteral("2.1"), QStringLiteral("10.0")}));
        QCOMPARE(view->versionPicker()->currentIndex(), 0);
        QCOMPARE(itemsOf(*view->sortPicker()), (QStringList{QStringLiteral("\u2191 Date"), QStringLiteral("\u2193 Date"),
                                                            QStringLiteral("\u2191 Rating"),
                                                            QStringLiteral("\u2193 Rating")}));
        QCOMPARE(view->sortPicker()->currentText(), QStringLiteral("\u2193 Date"));
        QStringList menu;
        for (QAction *action : view->filterMenu()->actions())
            menu.append(action->isSeparator() ? QStringLiteral("--") : action->text());
        QCOMPARE(menu, (QStringList{QStringLiteral("Include"), QStringLiteral("\u2605"), QStringLiteral("\u2605\u2605"),
                                    QStringLiteral("\u2605\u2605\u2605"), QStringLiteral("\u2605\u2605\u2605\u2605"),
                                    QStringLiteral("\u2605\u2605\u2605\u2605\u2605"), QStringLiteral("--"),
                                    QStringLiteral("Reviews With Response"), QStringLiteral("Reviews Without Response")}));
        // The first entry is a disabled heading; every entry after it is a checked toggle or a
        // separator.
        QVERIFY(!view->filterMenu()->actions().first()->isEnabled());
        for (QAction *action : view->filterMenu()->actions().mid(1))
            QVERIFY(action->isSeparator() || (action->isCheckable() && action->isChecked()));
        QVERIFY(view->grab().save(testsupport::screenshotPath(QStringLiteral("app-summary.png"))));
        QVERIFY(m_window.get()->grab().save(testsupport::screenshotPath(QStringLiteral("app-summary-window.png"))));

        // Choosing a version, a sort order, a filter reloads at once.
        QTest::keyClick(view->versionPicker(), Qt::Key_Down);  // to "2.1"
        QTRY_COMPARE(view->countLabel()->text(), QStringLiteral("2 reviews"));
        // The sort picker starts on index 1, so two steps down reach index 3.
        QTest::keyClick(view->sortPicker(), Qt::Key_Down);
        QTest::keyClick(view->sortPicker(), Qt::Key_Down);  // to "↓ Rating"
        QTRY_COMPARE(titlesOf(*list).first(), QStringLiteral("Lovely forecasts"));
        QCOMPARE(view->viewModel()->sortOrder(), AppSummarySortOrder::ratingDescending);
        // Triggering unchecks 5 stars, leaving only the 4-star "Good" within 2.1.
        view->filterMenu()->findChild<QAction *>(QStringLiteral("include5Star"))->trigger();
        QTRY_COMPARE(view->countLabel()->text(), QStringLiteral("1 review"));
        QCOMPARE(titlesOf(*list), QStringList{QStringLiteral("Good")});

        // Searching covers every version and rating; the version picker and the filter menu
        // are off meanwhile, the sort picker stays on.
        QTest::keyClicks(view->searchField(), QStringLiteral("CRASH"));
        QVERIFY(!view->versionPicker()->isEnabled());
        QVERIFY(!view->filterButton()->isEnabled());
        QVERIFY(view->sortPicker()->isEnabled());
        QTRY_COMPARE(titlesOf(*list), QStringList{QStringLiteral("Crashes on start")});
        QCOMPARE(view->countLabel()->text(), QStringLiteral("1 review"));
        // A click on the disabled filter button must not open the menu.
        QTest::mouseClick(view->filterButton(), Qt::LeftButton);
        QVERIFY(!view->filterMenu()->isVisible());
        // Clearing the search turns the version picker and filter back on, and the earlier
        // filtered list returns.
        view->searchField()->clear();
        QVERIFY(view->versionPicker()->isEnabled());
        QVERIFY(view->filterButton()->isEnabled());
        QTRY_COMPARE(titlesOf(*list), QStringList{QStringLiteral("Good")});

        // All stars off: nothing.
        for (int stars = 1; stars <= 4; ++stars)
            view->filterMenu()->findChild<QAction *>(QStringLiteral("include%1Star").arg(stars))->trigger();
        QTRY_COMPARE(view->countLabel()->text(), QStringLiteral("0 reviews"));
        QCOMPARE(list->reviewModel()->rowCount(), 0);
        // Back to the defaults for the next test: these settings are shared by every summary.
        for (int stars = 1; stars <= 5; ++stars)
            view->viewModel()->setIncludesRating(stars, true);
        view->viewModel()->setSortOrder(AppSummarySortOrder::dateDescending);
    }

    void translationSwitchReachesTheCards()
    {
        fixture::ReviewStore store;
        // A single review whose language is "de", opened as a card below.
        store.add(Seed{.language = QStringLiteral("de")});
        AppSummaryView *view = place(new AppSummaryView(store.app()));
        QVERIFY(view);
        QTRY_COMPARE(view->reviewList()->reviewModel()->rowCount(), 1);
        ReviewListView *list = view->reviewList();
        // The card is opened for the current row; `openCard` returns null when none is open, hence
        // the check.
        list->setCurrentIndex(list->reviewModel()->index(0));
        ReviewView *card = list->openCard();
        QVERIFY(card);
        QVERIFY(card->button(ReviewCardLayout::Button::translate)->isVisibleTo(card));
        // The setting is changed while the card is open; the button has to follow in that same
        // card, which is polled because the change reaches it later.
        platform::UserDefaults::standard().setValue(SettingsKey::enableTranslationSupport, false);
        QTRY_VERIFY(!card->button(ReviewCardLayout::Button::translate)->isVisibleTo(card));
        platform::UserDefaults::standard().setValue(SettingsKey::enableTranslationSupport, true);
        QTRY_VERIFY(card->button(ReviewCardLayout::Button::translate)->isVisibleTo(card));
    }

    // Each row pairs one row rewrite with the card text that should reflect it. Version and app
    // name show in the header, nickname and date in the byline, and the new mark is read as
    // whether a badge rect is laid out.
    void cardsShowWhatTheStoreHoldsAfterADownload_data()
    {
        QTest::addColumn<RowEdit>("edit");
        QTest::addColumn<ShownField>("shown");
        const ShownField header = [](const ReviewCardLayout &card) { return card.headerText; };
        const ShownField byline = [](const ReviewCardLayout &card) { return card.bylineText; };
        QTest::newRow("title") << RowEdit([](Fennick::ManagedReview &row) { row.setTitle(QStringLiteral("New title")); })
                               << ShownField([](const ReviewCardLayout &card) { return card.title.layout->text(); });
        QTest::newRow("body") << RowEdit([](Fennick::ManagedReview &row) {
            row.setBody(QStringLiteral("A much longer body that the download brought. ").repeated(12));
        }) << ShownField([](const ReviewCardLayout &card) { return card.body.layout->text(); });
        QTest::newRow("rating") << RowEdit([](Fennick::ManagedReview &row) { row.setRating(5); })
                                << ShownField([](const ReviewCardLayout &card) { return QString::number(card.rating); });
        QTest::newRow("nickname") << RowEdit([](Fennick::ManagedReview &row) { row.setNickname(QStringLiteral("Sam")); })
                                  << byline;
        QTest::newRow("date") << RowEdit([](Fennick::ManagedReview &row) {
            row.setCreated(QDateTime(QDate(2024, 3, 9), QTime(7, 5), Qt::UTC));
        }) << byline;
        QTest::newRow("territory") << RowEdit([](Fennick::ManagedReview &row) { row.setTerritory(QStringLiteral("DEU")); })
                                   << ShownField([](const ReviewCardLayout &card) { return card.flagText; });
        QTest::newRow("version") << RowEdit([](Fennick::ManagedReview &row) {
            row.version()->setVersion(QStringLiteral("2.2"));
        }) << header;
        QTest::newRow("app name") << RowEdit([](Fennick::ManagedReview &row) {
            // The store's app is named "Weather", so this is a real change of the header.
            row.app()->setName(QStringLiteral("Weather Pro"));
        }) << header;
        QTest::newRow("new mark") << RowEdit([](Fennick::ManagedReview &row) { row.setIsNew(false); })
                                  << ShownField([](const ReviewCardLayout &card) {
                                         return card.badgeRect.isEmpty() ? QStringLiteral("old") : QStringLiteral("new");
                                     });
    }
    void cardsShowWhatTheStoreHoldsAfterADownload()
    {
        QFETCH(RowEdit, edit);
        QFETCH(ShownField, shown);
        // The second review is dated 2023 so that the edited one sorts first, at row 0; the check
        // after the download confirms this.
        fixture::ReviewStore store(std::nullopt, QStringLiteral("Weather"));
        const ObjectId changed = store.add(Seed{.title = QStringLiteral("Old title"), .body = QStringLiteral("Old body"),
                                                .rating = 2, .isNew = true});
        store.add(Seed{.title = QStringLiteral("Untouched"), .created = QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC)});
        auto *summary = new AppSummaryView(store.app());
        // Nothing but the download changes the row: a card on screen is not marked seen here.
        summary->reviewList()->setSeenHandler({});
        AppSummaryView *view = place(summary);
        QVERIFY(view);
        ReviewListView *list = view->reviewList();
        QTRY_COMPARE(list->reviewModel()->rowCount(), 2);
        // Focus plus a current index open the edited card, so both the painted card and the open
        // card are checked.
        list->setFocus();
        list->setCurrentIndex(list->reviewModel()->index(0));
        QVERIFY(list->openCard());
        // Drawn once, so that the list holds the card's layout and height for the old record.
        const QString before = shown(*list->cardDelegate()->layoutFor(*list->reviewModel()->reviewAt(0), list->cardWidth(),
                                                                      list->enableTranslation()));
        QCOMPARE(shown(*list->openCard()->cardLayout()), before);
        // The old record is kept to detect the reload: a reload replaces the record object, so the
        // pointer changes.
        const std::shared_ptr<Fennick::StoreReview> old = list->reviewModel()->reviewAt(0);

        // A download rewrites one field.
        download(changed, edit);
        QTRY_VERIFY(list->reviewModel()->reviewAt(0) != old);
        QCOMPARE(list->reviewModel()->reviewAt(0)->id(), changed);

        // What a card made afresh for the new record shows, apart from any cache.
        const ReviewCardLayout fresh(*list->reviewModel()->reviewAt(0), list->cardWidth(), list->enableTranslation(),
                                     list->cardDelegate()->controls());
        // Guards against a rewrite that leaves the field unchanged, which would let every later
        // comparison pass trivially.
        QVERIFY2(shown(fresh) != before, qPrintable(before));
        const auto painted = list->cardDelegate()->layoutFor(*list->reviewModel()->reviewAt(0), list->cardWidth(),
                                                             list->enableTranslation());
        QCOMPARE(shown(*painted), shown(fresh));
        ReviewView *card = list->openCard();
        QVERIFY(card);
        QCOMPARE(shown(*card->cardLayout()), shown(fresh));
        // The row is remeasured for the new layout, which may take a while, for example when the
        // body grows to twelve sentences.
        QTRY_COMPARE(list->reviewRect(changed).height(), fresh.height());
        // The open card has to sit exactly over its row after the height change.
        QCOMPARE(card->geometry(), list->reviewRect(changed));
    }

    void changedChoicesShowTheListFromItsFirstCard_data()
    {
        // `earlier` is empty in most rows; an empty std::function is false, so the test skips that
        // step.
        QTest::addColumn<SummaryChange>("earlier");  // before the list is scrolled, if any
        QTest::addColumn<SummaryChange>("change");
        QTest::addColumn<bool>("fromStart");
        const SummaryChange none;
        // Unchecking 1 star drops about a fifth of the forty reviews.
        QTest::newRow("stars") << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
            view.filterMenu()->findChild<QAction *>(QStringLiteral("include1Star"))->trigger();
        }) << true;
        QTest::newRow("response filter") << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
            view.filterMenu()->findChild<QAction *>(QStringLiteral("includeWithResponse"))->trigger();
        }) << true;
        const SummaryChange sort = [](AppSummaryView &view, fixture::ReviewStore &) {
            // From the default index 1, one step up selects index 0.
            QTest::keyClick(view.sortPicker(), Qt::Key_Up);  // to "↑ Date"
        };
        QTest::newRow("sort") << none << sort << true;
        QTest::newRow("version") << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
            // From "All Versions" to "2.1", dropping the twenty reviews of "10.0".
            QTest::keyClick(view.versionPicker(), Qt::Key_Down);
        }) << true;
        QTest::newRow("search") << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
            QTest::keyClicks(view.searchField(), QStringLiteral("forecast"));
        }) << true;
        // A choice set to what it was reloads the same list: the place stays.
        QTest::newRow("stars set again") << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
            // Rating 1 is already included, so this reloads the same set of reviews.
            view.viewModel()->setIncludesRating(1, true);
        }) << false;
        QTest::newRow("response filter set again")
            << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
                   view.viewModel()->setIncludeReviewsWithResponse(true);
               }) << false;
        QTest::newRow("sort picked again") << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
            pickAgain(*view.sortPicker());
        }) << false;
        QTest::newRow("version picked again")
            << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
                   pickAgain(*view.versionPicker());
               }) << false;
        QTest::newRow("search typed and erased")
            << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
                   // Types "x", then erases it with a backspace, leaving the search text empty
                   // again.
                   QTest::keyClicks(view.searchField(), QStringLiteral("x\b"));
               }) << false;
        // A download brings a newer review, or rewrites cards: what the reader looks at stays where
        // it is, also after the user had chosen another sort order.
        const SummaryChange newReview = [](AppSummaryView &, fixture::ReviewStore &store) {
            // Dated 2025, it is the newest, so under "↓ Date" it lands above every card; under "↑
            // Date" it goes to the end.
            store.add(Seed{.title = QStringLiteral("Downloaded"), .created = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)});
            StoreChange::post(StoreChange::dataRefreshed);
        };
        QTest::newRow("store reload") << none << newReview << false;
        // The earlier "↑ Date" choice has already reloaded the list before it is scrolled, so only
        // the download counts as the change.
        QTest::newRow("store reload after a choice") << sort << newReview << false;
        // Same rows: the second card, above the top one, gains a response.
        QTest::newRow("store reload rewriting cards")
            << none << SummaryChange([](AppSummaryView &view, fixture::ReviewStore &) {
                   // Row 1 is far above the top card near row 20, so a taller card there would
                   // push the top card down unless the list keeps its place.
                   download(view.reviewList()->reviewModel()->reviewAt(1)->id(), [](Fennick::ManagedReview &row) {
                       row.setResponseText(QStringLiteral("Thank you for the kind words!"));
                       row.setResponseIdentifier(QStringLiteral("resp-new"));
                   });
               }) << false;
    }
    void changedChoicesShowTheListFromItsFirstCard()
    {
        QFETCH(SummaryChange, earlier);
        QFETCH(SummaryChange, change);
        QFETCH(bool, fromStart);
        // Even-numbered reviews get "10.0"; the others have no version.
        fixture::ReviewStore store(std::nullopt, QStringLiteral("Weather"), QStringLiteral("2.1"));
        addReviews(store, store.addVersion(QStringLiteral("10.0")));
        AppSummaryView *view = place(new AppSummaryView(store.app()));
        QVERIFY(view);
        // The filters and the sort order are settings every summary shares: back to the defaults.
        const auto restore = qScopeGuard([model = view->viewModel()] {
            model->setIncludesRating(1, true);
            model->setIncludeReviewsWithResponse(true);
            model->setSortOrder(AppSummarySortOrder::dateDescending);
        });
        ReviewListView *list = view->reviewList();
        QTRY_COMPARE(list->reviewModel()->rowCount(), 40);
        QTest::qWait(700);  // past the load after creation, which would pass for the one after the change
        // The earlier change is applied and awaited before scrolling, so its reload cannot count
        // as the one under test.
        if (earlier) {
            const ReviewList shown = list->reviewModel()->reviews();
            earlier(*view, store);
            QTRY_VERIFY(list->reviewModel()->reviews() != shown);
        }
        // Scrolling before measuring ends could leave a place that later heights would move.
        QTRY_VERIFY(!list->isMeasuring());
        // The top card sits 30 pixels above the viewport, which `checkPlace` expects to find again
        // when the place is kept.
        const auto [top, topOffset] = scrollDown(*list);
        QVERIFY(top);
        QCOMPARE(topOffset, -30);
        const ReviewList before = list->reviewModel()->reviews();

        change(*view, store);
        // Every reload brings new records, also of the same reviews.
        QTRY_VERIFY(list->reviewModel()->reviews() != before);
        checkPlace(*list, fromStart, *top, topOffset);
        // Skips the screenshot after a failed check; `checkPlace` only records the failure and
        // returns.
        if (QTest::currentTestFailed())
            return;
        // Spaces in the data tag become hyphens, so "sort picked again" is saved as
        // choices-sort-picked-again.png.
        QVERIFY(view->grab().save(testsupport::screenshotPath(
            QStringLiteral("choices-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')))));
    }

    // As in the app summary: another search text shows its list from the first card, a text
    // typed and erased reloads the same list in place.
    void accountSearchShowsTheListFromItsFirstCard_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("fromStart");
        QTest::newRow("search") << QStringLiteral("forecast") << true;
        QTest::newRow("search typed and erased") << QStringLiteral("x\b") << false;
    }
    void accountSearchShowsTheListFromItsFirstCard()
    {
        QFETCH(QString, typed);
        QFETCH(bool, fromStart);
        fixture::ReviewStore store(std::nullopt, QStringLiteral("Weather"));
        // Account reviews have no versions here; only the search is varied.
        addReviews(store, std::nullopt);
        AccountSummaryView *view = place(new AccountSummaryView(store.account()));
        QVERIFY(view);
        ReviewListView *list = view->reviewList();
        QTRY_COMPARE(list->reviewModel()->rowCount(), 40);
        QTest::qWait(700);  // past the load after creation
        QTRY_VERIFY(!list->isMeasuring());
        const auto [top, topOffset] = scrollDown(*list);
        QVERIFY(top);
        QCOMPARE(topOffset, -30);
        const ReviewList before = list->reviewModel()->reviews();

        // "forecast" leaves out the ten "Quiet days." reviews; "x\b" ends with an empty field.
        QTest::keyClicks(view->searchField(), typed);
        QTRY_VERIFY(list->reviewModel()->reviews() != before);
        checkPlace(*list, fromStart, *top, topOffset);
    }

    void accountSummaryShowsTheNewestHundred()
    {
        fixture::ReviewStore store(std::nullopt, QStringLiteral("Notes"));
        // A separate store whose review is dated 2030: if it leaked into this account, it would
        // head the list.
        fixture::ReviewStore other(std::nullopt, QStringLiteral("Other"));
        other.add(Seed{.title = QStringLiteral("Not this account"),
                       .created = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC)});
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        // Review i is dated i days after the start, so review 104 is the newest and 103 and 104
        // are marked new.
        for (int i = 0; i < 105; ++i) {
            store.add(Seed{.title = QStringLiteral("Review %1").arg(i),
                           .body = i % 10 == 0 ? QStringLiteral("Syncs fast") : QStringLiteral("Fine"),
                           .rating = 1 + i % 5, .isNew = i >= 103,
                           .responseText = i % 4 == 0 ? std::optional<QString>(QStringLiteral("Thanks for writing!"))
                                                      : std::nullopt,
                           .responseIdentifier = i % 4 == 0 ? std::optional<QString>(QStringLiteral("resp-%1").arg(i))
                                                            : std::nullopt,
                           .created = start.addDays(i)});
        }
        AccountSummaryView *view = place(new AccountSummaryView(store.account()));
        QVERIFY(view);
        ReviewListView *list = view->reviewList();
        // Capped at a hundred: reviews 104 down to 5 are shown and 0 to 4 are left out.
        QTRY_COMPARE(list->reviewModel()->rowCount(), 100);
        QCOMPARE(titlesOf(*list).first(), QStringLiteral("Review 104"));
        QCOMPARE(titlesOf(*list).last(), QStringLiteral("Review 5"));
        QVERIFY(!titlesOf(*list).contains(QStringLiteral("Not this account")));
        QVERIFY(view->grab().save(testsupport::screenshotPath(QStringLiteral("account-summary.png"))));

        QTest::keyClicks(view->searchField(), QStringLiteral("syncs"));
        // "Syncs fast" is the body of every tenth review, 0 to 100, which makes eleven. That
        // includes review 0, which is outside the newest hundred, so the search runs over all
        // reviews rather than the shown ones.
        QTRY_COMPARE(list->reviewModel()->rowCount(), 11);

        // Shown again, it loads again: a review added meanwhile appears.
        view->searchField()->clear();
        QTRY_COMPARE(list->reviewModel()->rowCount(), 100);
        // Added while hidden, with a date 200 days after the start, it can only be first if
        // showing the view loads again.
        view->hide();
        store.add(Seed{.title = QStringLiteral("Newest"), .created = start.addDays(200)});
        view->show();
        QTRY_COMPARE(titlesOf(*list).first(), QStringLiteral("Newest"));
    }
};

// A QApplication is needed because the tests create widgets; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
VANTOREL_TEST_MAIN_WITH(QApplication, SummaryViewsTest)
#include "tst_summary_views.moc"
