/*
 * Keeps the newest reviews of one account, optionally narrowed by a search text, and publishes
 * them on the GUI thread. The constructor wires the first two trigger callbacks to reload() and
 * the third to objectWillChange. setSearch() stores the text and restarts the debounce timer.
 * reload() snapshots the account id and the search, fetches on a background context, then swaps in
 * the list and records whether its search differs from the previous list's.
 */
#include "app/models/AccountSummaryViewModel.h"

#include "Fennick/Persistence/ManagedReview.h"
#include "app/models/ModelSupport.h"


namespace Vantorel {

using Fennick::ManagedReview;
using platform::store::Context;
using platform::store::ObjectId;

namespace {

// The limit is applied after the newest-first sort, so a search keeps the newest 100 matches
// rather than the first 100 found.
constexpr int newestReviewCount = 100;

ReviewList fetchNewest(Context &context, const ObjectId &account, const QString &search)
{
    using Keys = ManagedReview::Keys;
    auto request = ManagedReview::fetchRequest();
    request.where(Keys::account == account);
    if (!search.isEmpty())
        request.where(platform::store::containsText({Keys::title, Keys::body}, search));
    request.sortedBy(Keys::created.descending()).limit(newestReviewCount);
    // Each review's app and version rows are prefetched, so they come in with the same fetch.
    request.prefetch(Keys::app).prefetch(Keys::version);
    return ModelSupport::reviewRecords(context.fetch(request));
}

}  // namespace

struct AccountSummaryViewModel::Private {
    std::shared_ptr<Fennick::Account> account;
    ReviewList reviews;
    QString search;
    ModelSupport::SummaryTriggers triggers;
    ModelSupport::LatestLoad reviewLoads;
    ModelSupport::ListChoices<QString> choices;
    bool newChoices = false;
};

AccountSummaryViewModel::AccountSummaryViewModel(std::shared_ptr<Fennick::Account> account, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    // The account must not be null, because account() and reload() dereference it without a check.
    Q_ASSERT(account);
    d->account = std::move(account);
    d->triggers.start(
        this, [this] { reload(); }, [this] { reload(); }, [this] { emit objectWillChange(); });
}

AccountSummaryViewModel::~AccountSummaryViewModel() = default;

const Fennick::Account &AccountSummaryViewModel::account() const
{
    return *d->account;
}

const ReviewList &AccountSummaryViewModel::reviews() const
{
    return d->reviews;
}

bool AccountSummaryViewModel::reviewsFollowNewChoices() const
{
    return d->newChoices;
}

const QString &AccountSummaryViewModel::search() const
{
    return d->search;
}

void AccountSummaryViewModel::setSearch(const QString &text)
{
    if (text != d->search) {
        emit objectWillChange();
        d->search = text;
        emit searchChanged();
    }
    // The timer is started even when the text did not change, so setting the same text still
    // schedules a reload.
    d->triggers.searchDebounce.start();
}

QFuture<void> AccountSummaryViewModel::reload()
{
    // An account that was never saved has no reviews; its missing id must not match the reviews
    // that have no account.
    const ObjectId account = d->account->objectId().value_or(ObjectId::temporary(QStringLiteral("Account")));
    return d->reviewLoads.run(
        this, [account, search = d->search](Context &context) { return fetchNewest(context, account, search); },
        QStringLiteral("LoadReviews"), QStringLiteral("Could not load reviews: %1"),
        [this, choices = d->search](ReviewList reviews) {
            emit objectWillChange();
            d->reviews = std::move(reviews);
            d->newChoices = d->choices.shown(choices);
            emit reviewsChanged();
        });
}

}  // namespace Vantorel

#include "moc_AccountSummaryViewModel.cpp"
