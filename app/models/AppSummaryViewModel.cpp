/*
 * Loads one app's versions and reviews under the user's filters and publishes them on the GUI
 * thread. Sort order and the include flags live in user defaults and are read on each load; the
 * selected version and the search live in Private. Each setter stores its value, emits
 * objectWillChange and its own signal, then calls loadReviews(), which snapshots everything into a
 * ReviewQuery and fetches on a background context. loadVersions() fetches the versions first,
 * publishes them, clears a selected version that has vanished, then chains loadReviews().
 */
#include "app/models/AppSummaryViewModel.h"

#include "Fennick/Persistence/ManagedAppVersion.h"
#include "Fennick/Persistence/ManagedReview.h"
#include "app/models/ModelSupport.h"
#include "platform/FutureContinuation.h"
#include "platform/UserDefaults.h"


namespace Vantorel {

using Fennick::ManagedAppVersion;
using Fennick::ManagedReview;
using Fennick::StoreAppVersion;
using platform::store::Context;
using platform::store::ObjectId;

namespace {

const QString sortOrderKey = QStringLiteral("sortOrderSetting");
// The array is indexed by stars - 1, so 1 star maps to index 0 and 5 stars to index 4; callers
// check the 1 to 5 range first.
const QString ratingKeys[] = {QStringLiteral("includeOneStar"), QStringLiteral("includeTwoStar"),
                              QStringLiteral("includeThreeStar"), QStringLiteral("includeFourStar"),
                              QStringLiteral("includeFiveStar")};
const QString withResponseKey = QStringLiteral("includeReviewsWithResponse");
const QString withoutResponseKey = QStringLiteral("includeReviewsWithoutResponse");

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// The include flags are on unless the user switched them off.
bool storedFlag(const QString &key)
{
    const QVariant value = defaults().value(key);
    // An unset key counts as on, so on a fresh install every star and both response kinds are
    // listed.
    return value.isValid() ? value.toBool() : true;
}

// Everything a review load needs, taken on the GUI thread when the load starts.
struct ReviewQuery {
    ObjectId app;
    QString search;
    std::optional<ObjectId> version;
    QList<qint64> ratings;
    bool withResponse = true;
    bool withoutResponse = true;
    AppSummarySortOrder order = AppSummarySortOrder::dateDescending;

    // Equality is member-wise over all seven fields, so one query equals another only when every
    // field matches, search text and order included.
    bool operator==(const ReviewQuery &) const = default;
};

ReviewList fetchReviews(Context &context, const ReviewQuery &query)
{
    using Keys = ManagedReview::Keys;
    auto request = ManagedReview::fetchRequest();
    request.where(Keys::app == query.app);
    // A non-empty search replaces the version, star and response filters; only the app condition
    // and the sort still apply.
    if (!query.search.isEmpty()) {
        // A search looks at every review of the app, whatever the filters say.
        request.where(platform::store::containsText({Keys::title, Keys::body}, query.search));
    } else {
        if (query.version)
            request.where(Keys::version == *query.version);
        request.where(Keys::rating.in(query.ratings));  // no stars at all lists nothing
        // Only one response flag on narrows by whether responseIdentifier is set; with both on or
        // both off, no response condition is added and every review passes.
        if (query.withResponse && !query.withoutResponse)
            request.where(Keys::responseIdentifier.isNotNull());
        else if (!query.withResponse && query.withoutResponse)
            request.where(Keys::responseIdentifier.isNull());
    }
    request.sortedBy({sortKey(query.order), isAscending(query.order)});
    return Fennick::StoreReview::ofApp(context, request, query.app);
}

// Plain descending string order of the version text: "9.0" comes before "10.0".
QList<StoreAppVersion> fetchVersions(Context &context, const ObjectId &app)
{
    auto request = ManagedAppVersion::fetchRequest();
    request.where(ManagedAppVersion::Keys::app == app).sortedBy(ManagedAppVersion::Keys::version.descending());
    QList<StoreAppVersion> versions;
    for (const auto &[id, text] : context.fetchValues(request, ManagedAppVersion::Keys::version))
        versions.append({id, text.value_or(QStringLiteral("Unknown"))});
    return versions;
}

}  // namespace

struct AppSummaryViewModel::Private {
    Fennick::StoreApp app;
    ReviewList reviews;
    QList<StoreAppVersion> versions;
    QString search;
    std::optional<StoreAppVersion> selectedVersion;
    ModelSupport::SummaryTriggers triggers;
    ModelSupport::LatestLoad reviewLoads;
    ModelSupport::ListChoices<ReviewQuery> choices;
    bool newChoices = false;
};

AppSummaryViewModel::AppSummaryViewModel(Fennick::StoreApp app, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->app = std::move(app);
    // The first callback loads versions, which chains a review load; the second reloads only the
    // reviews, and the third only emits objectWillChange.
    d->triggers.start(
        this, [this] { loadVersions(); }, [this] { loadReviews(); }, [this] { emit objectWillChange(); });
}

AppSummaryViewModel::~AppSummaryViewModel() = default;

const Fennick::StoreApp &AppSummaryViewModel::app() const
{
    return d->app;
}

const ReviewList &AppSummaryViewModel::reviews() const
{
    return d->reviews;
}

bool AppSummaryViewModel::reviewsFollowNewChoices() const
{
    return d->newChoices;
}

const QList<StoreAppVersion> &AppSummaryViewModel::versions() const
{
    return d->versions;
}

const QString &AppSummaryViewModel::search() const
{
    return d->search;
}

void AppSummaryViewModel::setSearch(const QString &text)
{
    if (text != d->search) {
        emit objectWillChange();
        d->search = text;
        emit searchChanged();
    }
    d->triggers.searchDebounce.start();  // every edit restarts the wait, so a burst of typing loads once
}

AppSummarySortOrder AppSummaryViewModel::sortOrder() const
{
    bool isNumber = false;
    const qint64 raw = defaults().value(sortOrderKey).toLongLong(&isNumber);
    // A missing, non-numeric or unrecognized stored value falls back to dateDescending;
    // setSortOrder() writes the enum's integer value back under the same key.
    const auto order = isNumber ? sortOrderFromRawValue(raw) : std::nullopt;
    return order.value_or(AppSummarySortOrder::dateDescending);
}

void AppSummaryViewModel::setSortOrder(AppSummarySortOrder order)
{
    emit objectWillChange();
    defaults().setValue(sortOrderKey, static_cast<qint64>(order));
    emit sortOrderChanged();
    loadReviews();
}

const std::optional<StoreAppVersion> &AppSummaryViewModel::selectedVersion() const
{
    return d->selectedVersion;
}

void AppSummaryViewModel::setSelectedVersion(const std::optional<StoreAppVersion> &version)
{
    emit objectWillChange();
    d->selectedVersion = version;
    emit selectedVersionChanged();
    loadReviews();
}

bool AppSummaryViewModel::includesRating(int stars) const
{
    // Out-of-range stars are reported as excluded, and setIncludesRating() ignores them without a
    // reload.
    if (stars < 1 || stars > 5)
        return false;
    return storedFlag(ratingKeys[stars - 1]);
}

void AppSummaryViewModel::setIncludesRating(int stars, bool include)
{
    if (stars < 1 || stars > 5)
        return;
    storeFilter(ratingKeys[stars - 1], include);
}

void AppSummaryViewModel::storeFilter(const QString &key, bool include)
{
    emit objectWillChange();
    defaults().setValue(key, include);
    emit filtersChanged();
    // The default is written before the load, because loadReviews() reads the flags from defaults,
    // not from its arguments.
    loadReviews();
}

bool AppSummaryViewModel::includeReviewsWithResponse() const
{
    return storedFlag(withResponseKey);
}

void AppSummaryViewModel::setIncludeReviewsWithResponse(bool include)
{
    storeFilter(withResponseKey, include);
}

bool AppSummaryViewModel::includeReviewsWithoutResponse() const
{
    return storedFlag(withoutResponseKey);
}

void AppSummaryViewModel::setIncludeReviewsWithoutResponse(bool include)
{
    storeFilter(withoutResponseKey, include);
}

QList<int> AppSummaryViewModel::includedRatings() const
{
    QList<int> ratings;
    for (int stars = 1; stars <= 5; ++stars) {
        if (includesRating(stars))
            ratings.append(stars);
    }
    return ratings;
}

QFuture<void> AppSummaryViewModel::loadVersions()
{
    QFuture<QList<StoreAppVersion>> fetched = ModelSupport::inBackgroundContext(
        [app = d->app.id](Context &context) { return fetchVersions(context, app); });
    // The continuation returns the future of loadReviews(), and unwrap() flattens the nested
    // future, so the result finishes only after the reviews are published.
    return platform::whenFinished(fetched, this,
                                      [this](QFuture<QList<StoreAppVersion>> result) {
                                          // Versions are published first, so any selection cleared
                                          // there is already absent when loadReviews() builds its
                                          // query.
                                          publishVersions(result);
                                          return loadReviews();
                                      })
        .unwrap();
}

void AppSummaryViewModel::publishVersions(QFuture<QList<StoreAppVersion>> &result)
{
    QList<StoreAppVersion> versions;
    // This stays false on a failed fetch: the list is then published empty, but the selection is
    // kept, since an empty list would otherwise clear any selected version.
    bool loaded = false;
    try {
        versions = result.result();
        loaded = true;
    } catch (const std::exception &error) {
        ModelSupport::reportFailure(error, QStringLiteral("LoadVersions"), QStringLiteral("Could not load versions: %1"));
    }
    emit objectWillChange();
    d->versions = std::move(versions);
    emit versionsChanged();
    // A version that a sync removed lists nothing and is no longer in the picker: show all
    // versions instead. The review load that follows reads the cleared selection.
    if (loaded && d->selectedVersion && !d->versions.contains(*d->selectedVersion)) {
        emit objectWillChange();
        d->selectedVersion.reset();
        emit selectedVersionChanged();
    }
}

QFuture<void> AppSummaryViewModel::loadReviews()
{
    // The query is a value snapshot taken on the GUI thread, so the background fetch reads no
    // settings or members that may change meanwhile.
    ReviewQuery query;
    query.app = d->app.id;
    query.search = d->search;
    if (d->selectedVersion)
        query.version = d->selectedVersion->id;
    for (int stars : includedRatings())
        query.ratings.append(stars);
    query.withResponse = includeReviewsWithResponse();
    query.withoutResponse = includeReviewsWithoutResponse();
    query.order = sortOrder();

    return d->reviewLoads.run(
        this, [query](Context &context) { return fetchReviews(context, query); },
        QStringLiteral("LoadReviews"), QStringLiteral("Could not load reviews: %1"),
        [this, choices = query](ReviewList reviews) {
            emit objectWillChange();
            d->reviews = std::move(reviews);
            d->newChoices = d->choices.shown(choices);
            emit reviewsChanged();
        });
}

}  // namespace Vantorel

#include "moc_AppSummaryViewModel.cpp"
