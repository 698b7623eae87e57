#include "Fennick/Connect/ConnectAPI.h"
#include "platform/Error.h"
#include "Fennick/Endpoints.h"
#include "Fennick/RequestError.h"
#include "platform/http/HttpSession.h"
#include "platform/jwt/Es256.h"

#include "FakeConnectServer.h"
#include "RawHttpServer.h"
#include "TestCrypto.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <QtConcurrent>

using Fennick::ConnectAPI;
using Fennick::RequestError;
using fakes::FakeApp;
using fakes::FakeConnectServer;
using fakes::Override;

namespace {

// What a call threw, in a form that QCOMPARE can show.
struct Thrown {
    QString domain;
    qint64 code = 0;
    QString description;
};

template<typename Call>
Thrown thrown(Call call)
{
    try {
        call();
    } catch (const platform::Error &error) {
        return {error.domain(), error.code(), error.localizedDescription()};
    }
    return {QStringLiteral("nothing thrown"), 0, {}};
}

template<typename Call>
int noSuccessStatus(Call call)
{
    try {
        call();
    } catch (const RequestError &error) {
        return error.kind() == RequestError::Kind::noSuccess ? error.status() : -1;
    }
    return 0;
}

// The server's answer to one request that carries the given token.
int statusFor(const FakeConnectServer &server, const QByteArray &token)
{
    return platform::http::Session::shared()
        .get(QUrl(server.baseUrl() + QStringLiteral("/v1/apps?limit=200")), {{"Authorization", "Bearer " + token}})
        .status;
}

}  // namespace

class ConnectApiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeConnectServer> server;
    fakes::FakeAccount account;
    QList<FakeApp> apps;

private slots:
    void init()
    {
        server = std::make_unique<FakeConnectServer>();
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::connect, server->baseUrl());
        account = server->addAccount();
        apps = fakes::sampleApps(2, 2, 6);
        server->setApps(account.issuerId, apps);
    }

    void cleanup()
    {
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::connect, {});
        server.reset();
    }

    void tokenCarriesTheClaimsAndVerifies()
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QString token = ConnectAPI().signRequest(account.credentials());
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const auto decoded = fakes::decodeToken(token.toLatin1());
        QVERIFY(decoded);
        QCOMPARE(decoded->header,
                 QJsonObject({{"typ", "JWT"}, {"kid", account.keyId}, {"alg", "ES256"}}));
        QCOMPARE(decoded->claims.keys(), QStringList({"aud", "exp", "iat", "iss"}));
        QCOMPARE(decoded->claims.value("iss").toString(), account.issuerId);
        QCOMPARE(decoded->claims.value("aud").toString(), QStringLiteral("appstoreconnect-v1"));
        const qint64 issuedAt = decoded->claims.value("iat").toInteger();
        const qint64 expires = decoded->claims.value("exp").toInteger();
        QVERIFY(issuedAt >= before && issuedAt <= after);
        QVERIFY(expires - issuedAt >= 1080 && expires - issuedAt <= 1081);
        QVERIFY(fakes::verifyEs256(account.publicKeyPem, decoded->signingInput, decoded->signature));
        QCOMPARE(statusFor(*server, token.toLatin1()), 200);
    }

    void theFakeRefusesBadTokens()
    {
        const QByteArray good = ConnectAPI().signRequest(account.credentials()).toLatin1();
        const QList<QByteArray> parts = good.split('.');
        const fakes::FakeAccount other = server->addAccount();

        // A longer life written into the claims under the original signature.
        QJsonObject claims = fakes::decodeToken(good)->claims;
        claims.insert("exp", claims.value("exp").toInteger() + 60);
        const QByteArray swappedClaims =
            parts[0] + '.' + platform::jwt::base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.' + parts[2];
        QCOMPARE(statusFor(*server, swappedClaims), 401);

        QByteArray signature = QByteArray::fromBase64(parts[2], QByteArray::Base64UrlEncoding);
        signature[10] = char(signature[10] ^ 0x01);
        QCOMPARE(statusFor(*server, parts[0] + '.' + parts[1] + '.' + platform::jwt::base64Url(signature)), 401);

        // Signed with the other account's key but naming this one.
        const fakes::FakeAccount impostor{account.issuerId, account.keyId, other.privateKeyPem, {}};
        QCOMPARE(statusFor(*server, ConnectAPI().signRequest(impostor.credentials()).toLatin1()), 401);

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto signedClaims = [&](qint64 issuedAt, qint64 expires, const QString &audience) {
            return platform::jwt::signCompact({{"typ", "JWT"}, {"kid", account.keyId}},
                                              {{"iss", account.issuerId}, {"iat", issuedAt}, {"exp", expires}, {"aud", audience}},
                                              account.privateKeyPem)
                .toLatin1();
        };
        QCOMPARE(statusFor(*server, signedClaims(now - 1200, now - 120, "appstoreconnect-v1")), 401);
        QCOMPARE(statusFor(*server, signedClaims(now, now + 600, "someone-else")), 401);
        QCOMPARE(statusFor(*server, signedClaims(now, now + 600, "appstoreconnect-v1")), 200);
        QCOMPARE(statusFor(*server, "not.a.token"), 401);

        const auto requests = server->requests();
        QCOMPARE(requests.size(), 7);
        QCOMPARE(server->rejectedCount(), 6);
        QCOMPARE(requests[0].rejection, QStringLiteral("bad signature"));
        QCOMPARE(requests[1].rejection, QStringLiteral("bad signature"));
        QCOMPARE(requests[2].rejection, QStringLiteral("bad signature"));
        QCOMPARE(requests[3].rejection, QStringLiteral("expired"));
        QCOMPARE(requests[4].rejection, QStringLiteral("wrong audience"));
    }

    void tokenLivesEighteenMinutes()
    {
        const Fennick::Credentials credentials = account.credentials();
        server->setClockOffset(1070);
        QCOMPARE(ConnectAPI().loadApps(credentials).size(), 2);
        server->setClockOffset(1090);
        QCOMPARE(noSuccessStatus([&] { ConnectAPI().loadApps(credentials); }), 401);
    }

    void listsAppsVersionsAndReviews()
    {
        const ConnectAPI api;
        const auto loadedApps = api.loadApps(account.credentials());
        QCOMPARE(loadedApps.size(), 2);
        QCOMPARE(loadedApps[0].id, apps[0].id);
        QCOMPARE(loadedApps[0].attributes.name, apps[0].name);
        QCOMPARE(loadedApps[1].attributes.bundleId, apps[1].bundleId);

        const auto versions = api.loadAppVersions(apps[1].id, account.credentials());
        QCOMPARE(versions.size(), 2);
        QCOMPARE(versions[1].id, apps[1].versions[1].id);
        QCOMPARE(versions[1].attributes.versionString, apps[1].versions[1].versionString);

        const fakes::FakeVersion &version = apps[1].versions[0];
        const auto reviews = api.loadAppVersionReviews(version.id, account.credentials());
        QCOMPARE(reviews.size(), version.reviews.size());
        // Newest first, each with its own response when it has one.
        for (qsizetype index = 0; index < reviews.size(); ++index) {
            const fakes::FakeReview &expected = version.reviews[version.reviews.size() - 1 - index];
            QCOMPARE(reviews[index].id, expected.id);
            QCOMPARE(reviews[index].attributes.rating, expected.rating);
            QCOMPARE(reviews[index].attributes.createdDate, expected.createdDate);
            QCOMPARE(reviews[index].resolvedResponse.has_value(), expected.response.has_value());
            if (expected.response)
                QCOMPARE(reviews[index].resolvedResponse->attributes.responseBody, expected.response->body);
        }

        const auto requests = server->requests();
        QCOMPARE(requests[0].target, QByteArray("/v1/apps?limit=200"));
        QCOMPARE(requests[1].target, "/v1/apps/" + apps[1].id.toUtf8() + "/appStoreVersions?limit=200");
        QCOMPARE(requests[2].target, "/v1/appStoreVersions/" + version.id.toUtf8()
                                         + "/customerReviews?limit=200&sort=-createdDate&include=response");
    }

    void reviewRepliesAreMatched()
    {
        const QByteArray path = "/v1/appStoreVersions/v/customerReviews";
        const QByteArray attributes =
            R"("attributes":{"rating":3,"title":"t","body":"b","reviewerNickname":"n","territory":"FRA","createdDate":"d"})";
        server->setOverride(path, {200, 0, Override::Body::replaced,
                                   R"({"data":[{"id":"1",)" + attributes
                                       + R"(,"relationships":{"response":{"data":{"type":"customerReviewResponses","id":"r"}}}},)"
                                       + R"({"id":"2",)" + attributes + R"(,"relationships":{"response":{"data":null}}}],)"
                                       + R"("included":[{"id":"r","attributes":{"responseBody":"first"}},)"
                                       + R"({"id":"r","attributes":{"responseBody":"second"}}]})"});
        const auto reviews = ConnectAPI().loadAppVersionReviews("v", account.credentials());
        QCOMPARE(reviews.size(), 2);
        QCOMPARE(reviews[0].resolvedResponse->attributes.responseBody, QStringLiteral("first"));
        QVERIFY(!reviews[1].resolvedResponse);

        server->setOverride(path, {200, 0, Override::Body::replaced,
                                   R"({"data":[{"id":"1",)" + attributes
                                       + R"(,"relationships":{"response":{"data":{"id":"r"}}}}]})"});
        QVERIFY(!ConnectAPI().loadAppVersionReviews("v", account.credentials())[0].resolvedResponse);

        server->setOverride(path, {200, 0, Override::Body::replaced, R"({"data":[],"links":{}})"});
        QVERIFY(ConnectAPI().loadAppVersionReviews("v", account.credentials()).isEmpty());
    }

    void publishAndDeleteResponses()
    {
        const fakes::FakeReview target = apps[0].versions[0].reviews[1];
        QVERIFY(!target.response);
        const ConnectAPI api;
        const QString responseId = api.publishReviewResponse(QStringLiteral("Thanks, \"fixed\" in 1.2 ✓"), target.id,
                                                             account.credentials());
        QVERIFY(!responseId.isEmpty());
        QCOMPARE(server->review(target.id)->response->id, responseId);
        QCOMPARE(server->review(target.id)->response->body, QStringLiteral("Thanks, \"fixed\" in 1.2 ✓"));

        const QJsonObject sent = QJsonDocument::fromJson(server->requests().last().body).object();
        QCOMPARE(sent, QJsonObject({{"data", QJsonObject{{"attributes", QJsonObject{{"responseBody", "Thanks, \"fixed\" in 1.2 ✓"}}},
                                                         {"relationships", QJsonObject{{"review", QJsonObject{{"data", QJsonObject{{"id", target.id}, {"type", "customerReviews"}}}}}}},
                                                         {"type", "customerReviewResponses"}}}}));

        api.deleteReviewResponse(responseId, account.credentials());
        QVERIFY(!server->review(target.id)->response);
        QCOMPARE(server->requests().last().method, QByteArray("DELETE"));
        QCOMPARE(server->requests().last().target, "/v1/customerReviewResponses/" + responseId.toUtf8());
        QCOMPARE(noSuccessStatus([&] { api.deleteReviewResponse(responseId, account.credentials()); }), 404);
    }

    void publishHeadersComeInOrder()
    {
        fakes::RawHttpServer raw;
        raw.setReply(fakes::RawHttpServer::reply(201, R"({"data":{"id":"new","attributes":{"responseBody":"x"}}})"));
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::connect, raw.baseUrl());
        QCOMPARE(ConnectAPI().publishReviewResponse("x", "1", account.credentials()), QStringLiteral("new"));
        const QByteArray request = raw.requests().value(0);
        QVERIFY(request.startsWith("POST /v1/customerReviewResponses HTTP/1.1\r\n"));
        const qsizetype type = request.indexOf("\r\nContent-Type: application/json\r\n");
        QVERIFY(type > 0 && type < request.indexOf("\r\nAuthorization: Bearer "));
    }

    void onlyTheExactSuccessStatusCounts_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("operation");
        QTest::newRow("publish 200") << QByteArray("/v1/customerReviewResponses") << 200 << 0;
        QTest::newRow("publish 202") << QByteArray("/v1/customerReviewResponses") << 202 << 0;
        QTest::newRow("delete 200") << QByteArray("/v1/customerReviewResponses/") << 200 << 1;
        QTest::newRow("delete 202") << QByteArray("/v1/customerReviewResponses/") << 202 << 1;
        QTest::newRow("apps 201") << QByteArray("/v1/apps") << 201 << 2;
        QTest::newRow("apps 403") << QByteArray("/v1/apps") << 403 << 2;
        QTest::newRow("apps 500") << QByteArray("/v1/apps") << 500 << 2;
    }
    void onlyTheExactSuccessStatusCounts()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(int, operation);
        const fakes::FakeReview review = apps[0].versions[0].reviews[0];  // has a response
        QVERIFY(review.response);
        if (path.endsWith('/'))
            path += review.response->id.toUtf8();
        server->setOverride(path, {status, 0, Override::Body::normal, {}});
        const ConnectAPI api;
        const auto credentials = account.credentials();
        try {
            if (operation == 0)
                api.publishReviewResponse("x", review.id, credentials);
            else if (operation == 1)
                api.deleteReviewResponse(review.response->id, credentials);
            else
                api.loadApps(credentials);
            QFAIL("succeeded");
        } catch (const RequestError &error) {
            QCOMPARE(error.kind(), RequestError::Kind::noSuccess);
            QCOMPARE(error.status(), status);
            QCOMPARE(error.localizedDescription(), RequestError::description(RequestError::Kind::noSuccess, status));
        }
    }

    void deleteWithEmptyReplySucceeds()
    {
        const fakes::FakeReview review = apps[0].versions[0].reviews[0];
        server->setOverride("/v1/customerReviewResponses/" + review.response->id.toUtf8(),
                            {0, 0, Override::Body::replaced, "not even JSON"});
        // 204 is the success; the body is never read.
        ConnectAPI().deleteReviewResponse(review.response->id, account.credentials());
        QVERIFY(!server->review(review.id)->response);
    }

    void identifiersStayOnePathSegment()
    {
        FakeApp odd = apps[0];
        odd.id = QStringLiteral("a/b?c=1#d %");
        odd.versions = {{QStringLiteral("x/../y"), QStringLiteral("9.9"), {}}};
        server->addApp(account.issuerId, odd);

        const auto versions = ConnectAPI().loadAppVersions(odd.id, account.credentials());
        QCOMPARE(versions.size(), 1);
        QCOMPARE(versions[0].attributes.versionString, QStringLiteral("9.9"));
        QCOMPARE(server->requests().last().target, QByteArray("/v1/apps/a%2Fb%3Fc%3D1%23d%20%25/appStoreVersions?limit=200"));
        QVERIFY(ConnectAPI().loadAppVersionReviews(QStringLiteral("x/../y"), account.credentials()).isEmpty());
        QCOMPARE(server->requests().last().path, QByteArray("/v1/appStoreVersions/x%2F..%2Fy/customerReviews"));

        // Segments that cannot name a resource fail without a request.
        const int sent = server->requestCount();
        for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            const Thrown error = thrown([&] { ConnectAPI().deleteReviewResponse(bad, account.credentials()); });
            QCOMPARE(error.domain, platform::UrlError::domain);
            QCOMPARE(error.code, qint64(platform::UrlError::BadUrl));
        }
        QCOMPARE(server->requestCount(), sent);
    }

    void badRepliesFailAsDecodingErrors()
    {
        const auto credentials = account.credentials();
        server->setOverride("/v1/apps", {0, 0, Override::Body::truncated, {}});
        QCOMPARE(thrown([&] { ConnectAPI().loadApps(credentials); }).domain, platform::json::DecodingError::errorDomain);
        server->setOverride("/v1/apps", {0, 0, Override::Body::malformed, {}});
        QCOMPARE(thrown([&] { ConnectAPI().loadApps(credentials); }).domain, platform::json::DecodingError::errorDomain);

        const QByteArray path = "/v1/appStoreVersions/" + apps[0].versions[0].id.toUtf8() + "/customerReviews";
        server->setOverride(path, {200, 0, Override::Body::replaced,
                                   R"({"data":[{"id":"1","attributes":{"rating":4.5,"title":"t","body":"b",)"
                                   R"("reviewerNickname":"n","territory":"FRA","createdDate":"d"}}]})"});
        const Thrown error = thrown([&] { ConnectAPI().loadAppVersionReviews(apps[0].versions[0].id, credentials); });
        QCOMPARE(error.domain, platform::json::DecodingError::errorDomain);
        QVERIFY2(error.description.contains(QStringLiteral("\"data[0].attributes.rating\"")), qPrintable(error.description));

        // A published response without its text is not a success either.
        server->setOverride("/v1/customerReviewResponses", {201, 0, Override::Body::replaced, R"({"data":{"id":"n"}})"});
        QCOMPARE(thrown([&] { ConnectAPI().publishReviewResponse("x", apps[0].versions[0].reviews[1].id, credentials); }).domain,
                 platform::json::DecodingError::errorDomain);
    }

    void oversizedReplyFailsCleanly()
    {
        server->setOverride("/v1/apps", {0, 0, Override::Body::replaced,
                                         QByteArray(platform::http::Session::maximumBodySize + 1, ' ')});
        const Thrown error = thrown([&] { ConnectAPI().loadApps(account.credentials()); });
        QCOMPARE(error.domain, platform::UrlError::domain);
        QCOMPARE(error.code, qint64(platform::UrlError::DataLengthExceedsMaximum));
    }

    void transportFailuresPassUnchanged()
    {
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::connect,
                                       QStringLiteral("http://127.0.0.1:%1").arg(fakes::unusedPort()));
        const Thrown error = thrown([&] { ConnectAPI().loadApps(account.credentials()); });
        QCOMPARE(error.domain, platform::UrlError::domain);
        QCOMPARE(error.code, qint64(platform::UrlError::CannotConnectToHost));
    }

    void badKeyFailsBeforeAnyTraffic_data()
    {
        QTest::addColumn<QByteArray>("p8");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n");
        QTest::newRow("P-384") << fakes::generateKeyPair(fakes::KeyKind::p384).privatePem;
    }
    void badKeyFailsBeforeAnyTraffic()
    {
        QFETCH(QByteArray, p8);
        const Fennick::Credentials credentials{account.keyId, account.issuerId, p8};
        const ConnectAPI api;
        const QList<std::function<void()>> calls{
            [&] { api.loadApps(credentials); },
            [&] { api.loadAppVersions(QStringLiteral("1"), credentials); },
            [&] { api.loadAppVersionReviews(QStringLiteral("1"), credentials); },
            [&] { api.publishReviewResponse(QStringLiteral("x"), QStringLiteral("1"), credentials); },
            // The key is checked before the identifier.
            [&] { api.deleteReviewResponse(QString(), credentials); },
        };
        for (const auto &call : calls) {
            const Thrown error = thrown(call);
            QCOMPARE(error.domain, platform::jwt::errorDomain);
            QVERIFY(!error.description.isEmpty());
        }
        QCOMPARE(server->requestCount(), 0);
    }

    void accountsSeeOnlyTheirOwnApps()
    {
        const fakes::FakeAccount second = server->addAccount();
        // Shares the first app and has one of its own.
        FakeApp own = fakes::sampleApps(1, 1, 2, QStringLiteral("second")).first();
        server->setApps(second.issuerId, {apps[0], own});

        const ConnectAPI api;
        QCOMPARE(api.loadApps(second.credentials()).size(), 2);
        QCOMPARE(api.loadAppVersions(apps[0].id, second.credentials()).size(), 2);
        QCOMPARE(api.loadAppVersions(apps[0].id, account.credentials()).size(), 2);
        QCOMPARE(noSuccessStatus([&] { api.loadAppVersions(own.id, account.credentials()); }), 404);
        QCOMPARE(noSuccessStatus([&] { api.loadAppVersions(apps[1].id, second.credentials()); }), 404);

        // An unregistered key is refused with 401 and its user-facing text.
        const Fennick::Credentials unknown{QStringLiteral("NOPE"), second.issuerId, second.privateKeyPem};
        const Thrown refused = thrown([&] { api.loadApps(unknown); });
        QCOMPARE(refused.domain, RequestError::errorDomain);
        QCOMPARE(refused.description, RequestError::description(RequestError::Kind::noSuccess, 401));
    }

    void manyThreadsAtOnce()
    {
        QList<fakes::FakeAccount> accounts{account};
        for (int index = 0; index < 3; ++index) {
            accounts.append(server->addAccount());
            server->setApps(accounts.last().issuerId, apps);
        }
        server->setDelay(5);
        QList<int> jobs(32);
        std::iota(jobs.begin(), jobs.end(), 0);
        QThreadPool pool;
        pool.setMaxThreadCount(32);
        // Read through const references: a non-const index into a list that shares its data
        // with the server's copy would detach it, from every thread at once.
        const QList<fakes::FakeAccount> &allAccounts = accounts;
        const QList<FakeApp> &allApps = apps;
        const QList<int> mismatches = QtConcurrent::blockingMapped(&pool, jobs, [&](int job) {
            const ConnectAPI api;
            const auto credentials = allAccounts[job % allAccounts.size()].credentials();
            const fakes::FakeVersion &version = allApps[job % 2].versions[(job / 2) % 2];
            int wrong = 0;
            for (int round = 0; round < 5; ++round) {
                try {
                    const auto reviews = api.loadAppVersionReviews(version.id, credentials);
                    wrong += reviews.size() != version.reviews.size() || reviews.first().id != version.reviews.last().id;
                } catch (const std::exception &error) {
                    // Counted, with its text, rather than ending the whole run.
                    const platform::Error failure = platform::Error::from(error);
                    qWarning("request failed: %lld %s", failure.code(), qPrintable(failure.localizedDescription()));
                    ++wrong;
                }
            }
            return wrong;
        });
        QCOMPARE(std::accumulate(mismatches.begin(), mismatches.end(), 0), 0);
        QCOMPARE(server->requestCount(), 32 * 5);
        QCOMPARE(server->rejectedCount(), 0);
    }

    void endpointsCanBeRedirected()
    {
        using Fennick::Endpoints::Service;
        Fennick::Endpoints::setBaseUrl(Service::connect, {});
        qunsetenv("VANTOREL_CONNECT_URL");
        qunsetenv("VANTOREL_LOOKUP_URL");
        QCOMPARE(Fennick::Endpoints::baseUrl(Service::connect), Fennick::Endpoints::defaultBaseUrl(Service::connect));
        QVERIFY(Fennick::Endpoints::defaultBaseUrl(Service::connect).startsWith(QStringLiteral("https://")));

        qputenv("VANTOREL_CONNECT_URL", server->baseUrl().toUtf8() + "/");
        QCOMPARE(Fennick::Endpoints::baseUrl(Service::connect), server->baseUrl());
        QCOMPARE(ConnectAPI().loadApps(account.credentials()).size(), 2);
        Fennick::Endpoints::setBaseUrl(Service::connect, QStringLiteral("http://127.0.0.1:1/"));
        QCOMPARE(Fennick::Endpoints::baseUrl(Service::connect), QStringLiteral("http://127.0.0.1:1"));
        qunsetenv("VANTOREL_CONNECT_URL");
        // The other services are untouched.
        QCOMPARE(Fennick::Endpoints::baseUrl(Service::lookup), Fennick::Endpoints::defaultBaseUrl(Service::lookup));
    }
};

VANTOREL_TEST_MAIN(ConnectApiTest)
#include "tst_connect_api.moc"
