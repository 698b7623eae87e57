/*
 * Represents one named account whose issuer id, key id and optional key bytes are kept in the
 * keychain under "issuer.", "key." and "blob." plus the account's id, with a process-wide set
 * recording removed accounts by id. Each setter goes through change(), which emits
 * objectWillChange before writing and the property's own signal after, and only when the value
 * really differs. load() chains a background store read with a keychain-pool step and hands the
 * account to the GUI thread. id() switches from the local UUID to the row URI once adoptObjectId()
 * runs, so removal checks look under both.
 */
#include "Fennick/Account.h"

#include "Fennick/AccountRow.h"
#include "Fennick/Analytics.h"
#include "Fennick/Log.h"
#include "Fennick/Persistence/ManagedAccount.h"
#include "Fennick/Persistence/PersistenceController.h"
#include "Fennick/WorkerPools.h"
#include "platform/keychain/Keychain.h"
#include "platform/ThreadPools.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>

namespace Fennick {
namespace {
// The accounts removed in this process, by id(): the row's URI, or the local UUID of an account
// removed before it had a row. Neither is ever given out twice, so an id here can name no later
// account.
struct RemovedAccounts {
    // Guards ids, since Accounts on any thread mark and query removals.
    QMutex mutex;
    QSet<QString> ids;
};

RemovedAccounts &removedAccounts()
{
    // A function-local static is initialised once and thread-safely, and is shared by every
    // Account in the process.
    static RemovedAccounts accounts;
    return accounts;
}

// For an id "A", the three items are "issuer.A", "key.A" and "blob.A".
QString issuerKey(const QString &id) { return QStringLiteral("issuer.") + id; }
QString keyIdKey(const QString &id) { return QStringLiteral("key.") + id; }
QString blobKey(const QString &id) { return QStringLiteral("blob.") + id; }
}  // namespace

Account::Account(std::optional<platform::store::ObjectId> objectId, QString name, QString issuerId, QString keyId,
                 std::optional<QByteArray> keyBlob, QObject *parent)
    : QObject(parent), m_objectId(std::move(objectId)), m_name(std::move(name)), m_issuerId(std::move(issuerId)),
      m_keyId(std::move(keyId)), m_keyBlob(std::move(keyBlob))
{
    // The read goes through the setters on the constructing thread, so keychain values replace the
    // arguments and emit change signals.
    if (m_objectId)
        loadFromKeychain(m_objectId->uriString());
}

Account::Account(const AccountRow &row, QObject *parent)
    : Account(row.id, row.name, row.issuerId, row.keyId, row.keyBlob, parent)
{
}

Account::Account(const ManagedAccount &managed, QObject *parent) : Account(AccountRow::of(managed), parent) {}

QFuture<std::shared_ptr<Account>> Account::load(const platform::store::ObjectId &id)
{
    using Row = std::optional<AccountRow>;
    // Turns a throw while reaching the store or scheduling the task into an exceptional future, so
    // callers only ever see errors through the future.
    try {
        // The row on a background context, the keychain on a pool of its own.
        return PersistenceController::shared()
            .container()
            .performBackgroundTask([id](platform::store::Context &context) -> Row {
                const auto *row = context.existingObject<ManagedAccount>(id);
                // Copies the row into an AccountRow inside the context step, so no managed object
                // leaves the context's thread.
                return row ? Row(AccountRow::of(*row)) : std::nullopt;
            })
            .then(&WorkerPools::keychainReads(), [](const Row &row) -> std::shared_ptr<Account> {
                platform::useBackgroundPriority();
                if (!row)
                    return nullptr;
                std::shared_ptr<Account> account = row->account();
                // Without an application instance, the account stays with the pool thread that
                // built it.
                if (QCoreApplication::instance())
                    account->moveToThread(QCoreApplication::instance()->thread());
                return account;
            });
    } catch (...) {
        return QtFuture::makeExceptionalFuture<std::shared_ptr<Account>>(std::current_exception());
    }
}

QString Account::id() const
{
    // Equality and qHash use this value, so an account hashes differently before and after
    // adoptObjectId().
    return m_objectId ? m_objectId->uriString() : localId();
}

QString Account::localId() const
{
    // m_localUuid is const, so this value is fixed for the object's lifetime.
    return m_localUuid.toString(QUuid::WithoutBraces).toUpper();
}

void Account::adoptObjectId(const platform::store::ObjectId &id)
{
    if (m_objectId)
        return;
    // Only objectWillChange is sent; there is no property signal for the object id.
    emit objectWillChange();
    m_objectId = id;
}

bool Account::isRemoved() const
{
    // A removal marked before adoption was stored under the local UUID only, so both ids are
    // checked.
    return wasRemoved(localId()) || (m_objectId && wasRemoved(m_objectId->uriString()));
}

void Account::markRemoved()
{
    RemovedAccounts &removed = removedAccounts();
    const QMutexLocker lock(&removed.mutex);
    // Records whichever id is current; marking again after adoption also adds the URI.
    removed.ids.insert(id());
}

bool Account::wasRemoved(const QString &id)
{
    RemovedAccounts &removed = removedAccounts();
    const QMutexLocker lock(&removed.mutex);
    return removed.ids.contains(id);
}

template <class T>
void Account::change(T &field, const T &value, void (Account::*changed)())
{
    // Equal values return early, so repeated sets emit nothing.
    if (field == value)
        return;
    emit objectWillChange();
    field = value;
    emit(this->*changed)();
}

void Account::setIsNew(bool value) { change(m_isNew, value, &Account::isNewChanged); }
void Account::setName(const QString &value) { change(m_name, value, &Account::nameChanged); }
void Account::setIssuerId(const QString &value) { change(m_issuerId, value, &Account::issuerIdChanged); }
void Account::setKeyId(const QString &value) { change(m_keyId, value, &Account::keyIdChanged); }
void Account::setKeyBlob(const std::optional<QByteArray> &value) { change(m_keyBlob, value, &Account::keyBlobChanged); }

std::optional<Credentials> Account::credentials() const
{
    if (!m_keyBlob)
        return std::nullopt;
    return Credentials{m_keyId, m_issuerId, *m_keyBlob};
}

bool Account::saveToKeychain(const QString &id)
{
    const platform::Keychain keychain(keychainService);
    try {
        keychain.setText(issuerKey(id), m_issuerId);
        keychain.setText(keyIdKey(id), m_keyId);
        if (m_keyBlob)  // without bytes, an earlier "blob." item keeps its value
            keychain.setData(blobKey(id), *m_keyBlob);
        // Reached only when every write above succeeded.
        return true;
    } catch (const std::exception &error) {
        qCCritical(Log::model(), "Could not save Keychain item: %s",
                   qUtf8Printable(platform::Error::from(error).localizedDescription()));
        TrackError(error, QStringLiteral("KeychainSave"));
        return false;
    }
}

void Account::loadFromKeychain(const QString &id)
{
    const platform::Keychain keychain(keychainService);
    try {
        // An empty item counts as missing, so it never clears a value already set.
        if (const auto issuer = keychain.text(issuerKey(id)); issuer && !issuer->isEmpty())
            setIssuerId(*issuer);
        if (const auto key = keychain.text(keyIdKey(id)); key && !key->isEmpty())
            setKeyId(*key);
        if (const auto blob = keychain.data(blobKey(id)); blob && !blob->isEmpty())
            setKeyBlob(*blob);
    } catch (const std::exception &error) {
        qCCritical(Log::model(), "Could not load Keychain item: %s",
                   qUtf8Printable(platform::Error::from(error).localizedDescription()));
        TrackError(error, QStringLiteral("KeychainLoad"));
    }
}

}  // namespace Fennick
