#include "Fennick/Account.h"
#include "Fennick/Connect/ConnectAPI.h"
#include "Fennick/Endpoints.h"
#include "Fennick/Persistence/ManagedAccount.h"
#include "Fennick/Persistence/PersistenceController.h"
#include "Fennick/RequestError.h"
#include "app/models/AccountDetailsViewModel.h"
#include "app/views/AccountDetailsView.h"
#include "platform/keychain/Keychain.h"
#include "support/FileAccess.h"
#include "support/TestHome.h"

#include "FakeConnectServer.h"
#include "ViewTestSupport.h"
#include "TestCrypto.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>

using namespace Vantorel;
using Fennick::Account;
using Fennick::ManagedAccount;
using platform::Keychain;

namespace {
const QString appCategory = QStringLiteral("Vantorel.app");

QList<QPointer<QFileDialog>> &openedDialogs = testsupport::recordedKeyFileDialogs();

struct StoredRow {
    QString id;
    std::optional<QString> name;
    std::optional<QString> issuerId;
    std::optional<QString> keyId;
    std::optional<QByteArray> keyBlob;
    std::optional<QDateTime> timestamp;
};

platform::store::Context &viewContext()
{
    return Fennick::PersistenceController::shared().container().viewContext();
}

QList<StoredRow> storedRows()
{
    QList<StoredRow> rows;
    for (const ManagedAccount *row : viewContext().fetch(ManagedAccount::fetchRequest())) {
        rows.append({row->objectId().uriString(), row->name(), row->issuerId(), row->keyId(), row->keyBlob(),
                     row->timestamp()});
    }
    return rows;
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir::home().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs one SQL statement on the store file through a connection of its own.
void runOnStore(const QString &statement)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
        db.setDatabaseName(Fennick::PersistenceController::storePath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("side"));
}

QString signingError(const QByteArray &key)
{
    try {
        Fennick::ConnectAPI().signRequest({QStringLiteral("KEY"), QStringLiteral("issuer"), key});
    } catch (const platform::Error &error) {
        return error.localizedDescription();
    }
    return {};
}

std::optional<QString> keychainText(const QString &key)
{
    return Keychain(Account::keychainService).text(key);
}

// One account form in a window, with its parts at hand.
struct Form {
    explicit Form(std::shared_ptr<Account> edited) : view(std::move(edited))
    {
        view.resize(560, 460);
        view.show();
        name = view.findChild<QLineEdit *>(QStringLiteral("nameField"));
        issuerId = view.findChild<QLineEdit *>(QStringLiteral("issuerIdField"));
        keyId = view.findChild<QLineEdit *>(QStringLiteral("keyIdField"));
        selectKey = view.findChild<QPushButton *>(QStringLiteral("selectKeyButton"));
        signIn = view.findChild<QPushButton *>(QStringLiteral("signInButton"));
        progress = view.findChild<QProgressBar *>(QStringLiteral("signInProgress"));
        keyIcon = view.findChild<QLabel *>(QStringLiteral("keyIcon"));
    }

    static void type(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void fill(const QString &accountName, const Fennick::Credentials &credentials, const QString &keyFile)
    {
        type(name, accountName);
        type(issuerId, credentials.issId);
        type(keyId, credentials.keyId);
        chooseKeyFile(keyFile);
    }
    // Presses "Select P8 Key…" and picks `path` in the dialog that opens.
    void chooseKeyFile(const QString &path)
    {
        const int before = int(openedDialogs.size());
        selectKey->click();
        QCOMPARE(openedDialogs.size(), before + 1);
        QFileDialog *dialog = openedDialogs.last();
        QVERIFY(dialog && dialog->isVisible());
        emit dialog->fileSelected(path);  // what the dialog sends when a file is accepted
        dialog->reject();
    }
    bool waitForSignIn() const { return QTest::qWaitFor([this] { return !view.viewModel()->isSigningIn(); }, 20000); }
    QString alertText() const
    {
        const auto *alert = view.findChild<QMessageBox *>(QStringLiteral("signInAlert"));
        return alert ? alert->text() : QString();
    }
    QString symbol() const { return keyIcon->property("symbol").toString(); }

    AccountDetailsView view;
    QLineEdit *name;
    QLineEdit *issuerId;
    QLineEdit *keyId;
    QPushButton *selectKey;
    QPushButton *signIn;
    QProgressBar *progress;
    QLabel *keyIcon;
};

std::shared_ptr<Account> newAccount()
{
    auto account = std::make_shared<Account>(std::nullopt, QStringLiteral("My App Store Account"), QString(), QString(),
                                              std::nullopt);
    account->setIsNew(true);
    return account;
}

fakes::FakeApp oneApp(const QString &id)
{
    return {id, QStringLiteral("App ") + id, QStringLiteral("com.example.") + id, {}};
}
}  // namespace

class AccountDetailsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::Recorder> recorder;
    std::unique_ptr<fakes::FakeConnectServer> server;
    QStringList secrets;  // must never show in a log line or on standard output
    QList<QUrl> openedUrls;

    fakes::FakeAccount serverAccount(bool withApp = true)
    {
        fakes::FakeAccount account = server->addAccount();
        if (withApp)
            server->setApps(account.issuerId, {oneApp(account.issuerId + QStringLiteral("-app"))});
        secrets << account.issuerId << account.keyId
                << QString::fromLatin1(account.privateKeyPem).section(QLatin1Char('\n'), 1, 1);
        return account;
    }

public slots:
    void openUrl(const QUrl &url) { openedUrls << url; }

private slots:
    void initTestCase()
    {
        Keychain::useInMemoryBackendForTesting();
        recorder = std::make_unique<testsupport::Recorder>();
        server = std::make_unique<fakes::FakeConnectServer>();
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::connect, server->baseUrl());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        recorder.reset();
    }
    void init()
    {
        Keychain::resetInMemoryBackendForTesting();
        auto &context = viewContext();
        for (ManagedAccount *row : context.fetch(ManagedAccount::fetchRequest()))
            context.deleteObject(row);
        context.save();
        server->clearOverrides();
        server->setDelay(0);
        recorder->clear();
        secrets.clear();
        openedDialogs.clear();
    }
    void cleanup()
    {
        // Nothing of a key is ever logged.
        for (const QString &line : recorder->allMessages()) {
            for (const QString &secret : std::as_const(secrets))
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    void signInButtonFollowsTheFieldsAndTheRunningSignIn()
    {
        const fakes::FakeAccount key = serverAccount();
        const QString keyFile = writeFile(QStringLiteral("AuthKey.p8"), key.privateKeyPem);
        Form form(newAccount());
        QCOMPARE(form.signIn->text(), QStringLiteral("Sign In"));
        QVERIFY(!form.signIn->isEnabled());
        QCOMPARE(form.symbol(), QStringLiteral("arrow.backward.circle.fill"));

        Form::type(form.issuerId, key.issuerId);
        Form::type(form.keyId, key.keyId);
        QVERIFY(!form.signIn->isEnabled());  // no key file yet
        form.chooseKeyFile(keyFile);
        QCOMPARE(form.symbol(), QStringLiteral("checkmark.circle.fill"));
        QVERIFY(form.signIn->isEnabled());
        QVERIFY(form.view.grab().save(testsupport::screenshotPath(QStringLiteral("account-form.png"))));
        for (QLineEdit *field : {form.name, form.issuerId, form.keyId}) {
            const QString kept = field->text();
            Form::type(field, QString());
            QVERIFY2(!form.signIn->isEnabled(), qPrintable(field->objectName()));
            Form::type(field, kept);
            QVERIFY(form.signIn->isEnabled());
        }

        // While the request runs the button is off, the form shows it is busy and stays usable.
        server->setDelay(400);
        QVERIFY(!form.progress->isVisible());
        form.signIn->click();
        QVERIFY(!form.signIn->isEnabled());
        QVERIFY(form.progress->isVisible());
        QVERIFY(form.view.grab().save(testsupport::screenshotPath(QStringLiteral("account-form-signing-in.png"))));
        QVERIFY(form.name->isEnabled() && form.keyId->isEnabled() && form.selectKey->isEnabled());
        QVERIFY(form.waitForSignIn());
        QVERIFY(!form.progress->isVisible());
        QVERIFY(form.signIn->isEnabled());
    }

    void firstSignInStoresTheAccountAndALaterSaveRewritesIt()
    {
        const fakes::FakeAccount key = serverAccount();
        const QString keyFile = writeFile(QStringLiteral("AuthKey_first.p8"), key.privateKeyPem);
        std::shared_ptr<Account> account = newAccount();
        Form form(account);
        QSignalSpy dismissed(&form.view, &AccountDetailsView::dismissRequested);
        form.fill(QStringLiteral("Work"), key.credentials(), keyFile);

        server->setDelay(300);
        form.signIn->click();
        // Edited while the key is being tested: the tested key is what gets stored.
        Form::type(form.keyId, QStringLiteral("EDITED"));
        QVERIFY(form.waitForSignIn());

        QList<StoredRow> rows = storedRows();
        QCOMPARE(rows.size(), 1);
        const StoredRow row = rows.first();
        QCOMPARE(row.name, std::optional<QString>(QStringLiteral("Work")));
        QCOMPARE(row.issuerId, std::optional<QString>(QString()));
        QCOMPARE(row.keyId, std::optional<QString>(QString()));
        QCOMPARE(row.keyBlob, std::optional<QByteArray>(QByteArray()));
        QVERIFY(row.timestamp && qAbs(row.timestamp->secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QCOMPARE(keychainText(QStringLiteral("issuer.") + row.id), std::optional<QString>(key.issuerId));
        QCOMPARE(keychainText(QStringLiteral("key.") + row.id), std::optional<QString>(key.keyId));
        QCOMPARE(Keychain(Account::keychainService).data(QStringLiteral("blob.") + row.id),
                 std::optional<QByteArray>(key.privateKeyPem));
        QCOMPARE(recorder->posts(), QStringList{StoreChange::accountAdded});
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!account->isNew());
        QCOMPARE(form.signIn->text(), QStringLiteral("Save"));
        QVERIFY(form.alertText().isEmpty());

        // Saved again from the same form: the same row is rewritten, not a second one added.
        server->setDelay(0);
        Form::type(form.keyId, key.keyId);
        Form::type(form.name, QStringLiteral("Work, renamed"));
        form.signIn->click();
        QVERIFY(form.waitForSignIn());
        rows = storedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, row.id);
        QCOMPARE(rows.first().name, std::optional<QString>(QStringLiteral("Work, renamed")));
        QCOMPARE(recorder->posts(), (QStringList{StoreChange::accountAdded, StoreChange::accountUpdated}));
        QCOMPARE(dismissed.count(), 1);

        // An account loaded from the store reads "Save" and updates its row in place.
        auto stored = std::make_shared<Account>(platform::store::ObjectId::fromUriString(row.id), QStringLiteral("Work"),
                                                QString(), QString(), std::nullopt);
        Form again(stored);
        QCOMPARE(again.signIn->text(), QStringLiteral("Save"));
        QCOMPARE(again.issuerId->text(), key.issuerId);  // from the keychain
        QVERIFY(again.signIn->isEnabled());
        QSignalSpy dismissedAgain(&again.view, &AccountDetailsView::dismissRequested);
        again.signIn->click();
        QVERIFY(again.waitForSignIn());
        QCOMPARE(storedRows().size(), 1);
        QCOMPARE(recorder->posts().last(), StoreChange::accountUpdated);
        QCOMPARE(dismissedAgain.count(), 0);
        QVERIFY(recorder->messages(appCategory, QtCriticalMsg).isEmpty());
    }

    void signInGoesOnWhenTheFormIsClosed()
    {
        const fakes::FakeAccount key = serverAccount();
        std::shared_ptr<Account> account = newAccount();
        {
            Form form(account);
            form.fill(QStringLiteral("Closed"), key.credentials(), writeFile(QStringLiteral("closed.p8"), key.privateKeyPem));
            server->setDelay(300);
            form.signIn->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorder->posts(), QStringList{StoreChange::accountAdded}, 20000);
        QVERIFY(!account->isNew());
        const QList<StoredRow> rows = storedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(Keychain(Account::keychainService).data(QStringLiteral("blob.") + rows.first().id),
                 std::optional<QByteArray>(key.privateKeyPem));

        // Opened again before the list is reloaded: "Save" rewrites the row the closed form wrote.
        server->setDelay(0);
        Form reopened(account);
        QCOMPARE(reopened.signIn->text(), QStringLiteral("Save"));
        reopened.signIn->click();
        QVERIFY(reopened.waitForSignIn());
        QCOMPARE(storedRows().size(), 1);
        QCOMPARE(storedRows().first().id, rows.first().id);
        QCOMPARE(recorder->posts(), (QStringList{StoreChange::accountAdded, StoreChange::accountUpdated}));
    }

    void keyWithoutAppsSavesNothing()
    {
        const fakes::FakeAccount key = serverAccount(false);
        Form form(newAccount());
        form.fill(QStringLiteral("Empty"), key.credentials(), writeFile(QStringLiteral("empty.p8"), key.privateKeyPem));
        form.signIn->click();
        QVERIFY(form.waitForSignIn());
        QCOMPARE(recorder->messages(appCategory, QtInfoMsg), QStringList{QStringLiteral("No apps after sign in")});
        QVERIFY(storedRows().isEmpty());
        QVERIFY(recorder->posts().isEmpty());
        QVERIFY(form.alertText().isEmpty());
        QVERIFY(form.view.account()->isNew());
        QCOMPARE(form.name->text(), QStringLiteral("Empty"));
        QVERIFY(form.signIn->isEnabled());
    }

    void refusedSignInShowsTheErrorsText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("key unknown to the server") << "unknown";
        QTest::newRow("key on another curve") << "p384";
        QTest::newRow("file holds no key") << "text";
        QTest::newRow("server error") << "500";
    }
    void refusedSignInShowsTheErrorsText()
    {
        QFETCH(QString, kind);
        const fakes::FakeAccount key = serverAccount();
        QByteArray file = key.privateKeyPem;
        QString expected;
        if (kind == QLatin1String("unknown")) {
            file = fakes::generateKeyPair().privatePem;
            expected = Fennick::RequestError::noSuccess(401).localizedDescription();
        } else if (kind == QLatin1String("p384")) {
            file = fakes::generateKeyPair(fakes::KeyKind::p384).privatePem;
            expected = signingError(file);
        } else if (kind == QLatin1String("text")) {
            file = "not a key at all\n";
            expected = signingError(file);
        } else {
            server->setOverride("/v1/apps", {500, 0, fakes::Override::Body::normal, {}});
            expected = QStringLiteral("Unknown error. Please contact support.");
        }
        QVERIFY(!expected.isEmpty());

        Form form(newAccount());
        form.fill(QStringLiteral("Refused"), key.credentials(), writeFile(QStringLiteral("refused.p8"), file));
        form.signIn->click();
        QVERIFY(form.waitForSignIn());
        QTRY_COMPARE(form.alertText(), expected);
        QCOMPARE(recorder->messages(appCategory, QtCriticalMsg),
                 QStringList{QStringLiteral("Could not load apps during sign in: ") + expected});
        QVERIFY(storedRows().isEmpty());
        QVERIFY(recorder->posts().isEmpty());
        QVERIFY(recorder->events().isEmpty());  // sign-in failures are not reported
        // The form keeps what was typed and read.
        QCOMPARE(form.name->text(), QStringLiteral("Refused"));
        QCOMPARE(form.view.account()->keyBlob(), std::optional<QByteArray>(file));
        QVERIFY(form.signIn->isEnabled());
    }

    void failedStoreSaveWritesNoKeysAndLeavesNothingPending()
    {
        const fakes::FakeAccount key = serverAccount();
        runOnStore(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Account\" "
                                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
        Form form(newAccount());
        form.fill(QStringLiteral("Unsaved"), key.credentials(), writeFile(QStringLiteral("unsaved.p8"), key.privateKeyPem));
        form.signIn->click();
        QVERIFY(form.waitForSignIn());
        runOnStore(QStringLiteral("DROP TRIGGER refuse"));

        QTRY_VERIFY(!form.alertText().isEmpty());
        QCOMPARE(recorder->messages(appCategory, QtCriticalMsg),
                 QStringList{QStringLiteral("Could not load apps during sign in: ") + form.alertText()});
        QVERIFY(recorder->posts().isEmpty());
        QVERIFY(form.view.account()->isNew());
        QVERIFY(!viewContext().hasChanges());  // the next save elsewhere writes no half account
        QVERIFY(storedRows().isEmpty());

        // Once the store takes it, the same form signs in.
        form.signIn->click();
        QVERIFY(form.waitForSignIn());
        QCOMPARE(storedRows().size(), 1);
        QCOMPARE(recorder->posts(), QStringList{StoreChange::accountAdded});
    }

    void keyFilesThatCannotBeReadKeepTheOldBytes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("directory") << "directory" << "Is a directory";
        QTest::newRow("no permission") << "unreadable" << "Permission denied";
        QTest::newRow("larger than 1 MB") << "large" << "The file is larger than 1048576 bytes";
        QTest::newRow("device") << "device" << "Not a regular file";
        QTest::newRow("gone") << "missing" << "No such file";
    }
    void keyFilesThatCannotBeReadKeepTheOldBytes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        Form form(newAccount());
        const QByteArray old = "-----BEGIN PRIVATE KEY-----\nold\n-----END PRIVATE KEY-----\n";
        form.chooseKeyFile(writeFile(QStringLiteral("old.p8"), old));

        const QString name = QStringLiteral("bad-%1.p8").arg(kind);
        QString path = QDir::home().filePath(name);
        std::optional<testsupport::PermissionsEnforced> enforced;
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("unreadable")) {
            writeFile(name, "-----BEGIN PRIVATE KEY-----\nsecret\n");
            QVERIFY(QFile(path).setPermissions(QFile::WriteOwner));
            enforced.emplace();
            if (QFile probe(path); probe.open(QIODevice::ReadOnly))
                QSKIP("this process may read files without read permission");
        } else if (kind == QLatin1String("large")) {
            writeFile(name, QByteArray(AccountDetailsViewModel::maximumKeyFileSize + 1, 'k'));
        } else if (kind == QLatin1String("device")) {
            path = QStringLiteral("/dev/zero");
        }

        form.selectKey->click();
        QFileDialog *dialog = openedDialogs.last();
        testsupport::CapturedStdout output;
        emit dialog->fileSelected(path);
        const QByteArray printed = output.text();
        dialog->reject();
        QCOMPARE(QString::fromUtf8(printed), QStringLiteral("Could not read the key file %1: ").arg(path) + reason +
                                                 QLatin1Char('\n'));
        QCOMPARE(form.view.account()->keyBlob(), std::optional<QByteArray>(old));
        QCOMPARE(form.symbol(), QStringLiteral("checkmark.circle.fill"));
    }

    void keyFilesAreReadWholeUpToTheLimit()
    {
        Form form(newAccount());
        // Every press opens a new dialog, also after the last one was cancelled.
        form.selectKey->click();
        QCOMPARE(openedDialogs.size(), 1);
        QVERIFY(openedDialogs.first()->nameFilters().join(QLatin1Char(' ')).contains(QStringLiteral("*.p8")));
        QVERIFY(openedDialogs.first()->nameFilters().join(QLatin1Char(' ')).contains(QStringLiteral("*.txt")));
        openedDialogs.first()->reject();
        QVERIFY(!form.view.account()->keyBlob());

        form.chooseKeyFile(writeFile(QStringLiteral("empty.txt"), QByteArray()));
        QCOMPARE(form.view.account()->keyBlob(), std::optional<QByteArray>(QByteArray()));  // present, empty
        const QByteArray limit(AccountDetailsViewModel::maximumKeyFileSize, 'k');
        form.chooseKeyFile(writeFile(QStringLiteral("limit.p8"), limit));
        QCOMPARE(form.view.account()->keyBlob(), std::optional<QByteArray>(limit));
        QCOMPARE(openedDialogs.size(), 3);
    }

    void keyFileDialogStartsWhereKeysAreDownloaded_data()
    {
        QTest::addColumn<bool>("downloads");
        QTest::newRow("Downloads folder") << true;
        QTest::newRow("no Downloads folder") << false;
    }
    void keyFileDialogStartsWhereKeysAreDownloaded()
    {
        QFETCH(bool, downloads);
        // The test home has no user-dirs.dirs: the Downloads folder is ~/Downloads.
        const QString folder = QDir::home().filePath(QStringLiteral("Downloads"));
        const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        if (downloads)
            QVERIFY(QDir().mkpath(folder));
        Form form(newAccount());
        form.selectKey->click();
        QCOMPARE(openedDialogs.size(), 1);
        QCOMPARE(openedDialogs.first()->directory().absolutePath(), downloads ? folder : QDir::homePath());
        openedDialogs.first()->reject();
    }

    void formLabelsStandApartFromTheirFields()
    {
        Form form(newAccount());
        const auto *layout = form.view.findChild<QFormLayout *>();
        QVERIFY(layout);
        // The style's own spacing, whatever it is; the form sits in a layout without any.
        const QStyle *style = form.view.style();
        const int across = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &form.view);
        const int down = style->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &form.view);
        QVERIFY(across > 0 && down > 0);
        const QWidget *above = nullptr;
        for (QLineEdit *field : {form.name, form.issuerId, form.keyId}) {
            const QWidget *label = layout->labelForField(field);
            QVERIFY(label);
            QVERIFY2(field->geometry().left() - (label->geometry().right() + 1) >= across, qPrintable(field->objectName()));
            if (above)
                QVERIFY2(field->geometry().top() - (above->geometry().bottom() + 1) >= down, qPrintable(field->objectName()));
            above = field;
        }
    }

    void instructionsOpenTheKeysPage()
    {
        Form form(newAccount());
        auto *instructions = form.view.findChild<QLabel *>(QStringLiteral("instructions"));
        QVERIFY(instructions->text().contains(QStringLiteral("App Store Connect &gt; Users and Access &gt; Keys")));
        QVERIFY(instructions->text().contains(QStringLiteral("<b>App Manager</b>")));
        QVERIFY(instructions->text().contains(QStringLiteral("The keys are saved locally on this computer and")));
        openedUrls.clear();
        QTest::mouseClick(instructions, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://appstoreconnect.apple.com/access/api"))});
    }
};

VANTOREL_TEST_MAIN_WITH(QApplication, AccountDetailsTest)
#include "tst_account_details.moc"
