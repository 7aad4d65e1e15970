/*
 * Tests VTNApiManager and its replies against two local test servers: m_server stands for the
 * service and m_other for another host. init gives each test a fresh manager pointed at m_server
 * and clears both request logs. finish waits up to ten seconds for a reply to finish. The tests
 * check the paths, queries and headers the servers recorded, and how replies report status codes,
 * dropped connections, redirections and timeouts. They also check the parsing of update and
 * file-link answers and TLS with a certificate made by openssl, while a manual clock drives the
 * reply timeout without real waiting.
 */
#include "vtnapimanager.h"
#include "vtnapireply.h"
#include "vtnmanualclock.h"
#include "vtntesthttpserver.h"
#include "vtnupdateinfo.h"

#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Answer = VTNTestHttpServer::Answer;
// Lets Answer be used in QTest data columns and with QFETCH.
Q_DECLARE_METATYPE(VTNTestHttpServer::Answer)

class tst_ApiManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void baseAddress_data();
    void baseAddress();
    void environmentVariable();
    void requests_data();
    void requests();
    void answers_data();
    void answers();
    void credentialsStayWithTheService_data();
    void credentialsStayWithTheService();
    void silentServerTimesOut();
    void downloadProgress_data();
    void downloadProgress();
    void updateAnswers_data();
    void updateAnswers();
    void fileLinks_data();
    void fileLinks();
    void certificates_data();
    void certificates();

private:
    VTNApiReply* finish(VTNApiReply* reply);

    VTNTestHttpServer m_server;
    VTNTestHttpServer m_other;
    std::unique_ptr<VTNApiManager> m_api;
};

void tst_ApiManager::initTestCase()
{
    // Loopback only, never through a proxy of the machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Cleared so that no value from outside replaces the manager's default address;
    // environmentVariable sets and clears it itself.
    qunsetenv("VTN_API_URL");
    QVERIFY(m_server.listenLocal());
    QVERIFY(m_other.listenLocal());
}

void tst_ApiManager::init()
{
    m_server.clearRequests();
    m_other.clearRequests();
    // A new manager for each test, so a clock, timeout or address set in one test does not carry
    // over to the next.
    m_api = std::make_unique<VTNApiManager>();
    QVERIFY(m_api->setApiAddress(m_server.url()));
}

VTNApiReply* tst_ApiManager::finish(VTNApiReply* reply)
{
    QSignalSpy done(reply, &VTNApiReply::finished);
    // A reply that finished before the spy was made would never signal again, so the wait is
    // skipped then. After a timed-out wait the reply comes back unfinished and the caller's checks
    // fail.
    if (!reply->isFinished())
        done.wait(10000);
    return reply;
}

void tst_ApiManager::baseAddress_data()
{
    QTest::addColumn<int>("environment");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("isPublic");
    QTest::newRow("public") << 0 << "https" << true;
    QTest::newRow("test") << 1 << "http" << false;
    QTest::newRow("local") << 2 << "http" << false;
    // Values other than the known environments are expected to give the same public https address
    // as 0.
    QTest::newRow("command line") << 5000 << "https" << true;
    QTest::newRow("unknown") << -3 << "https" << true;
}

void tst_ApiManager::baseAddress()
{
    QFETCH(int, environment);
    VTNApiManager api;
    QSignalSpy changed(&api, &VTNApiManager::environmentChanged);
    api.setEnvironment(environment);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(api.environment(), environment);
    QTEST(QUrl(api.apiAddress()).scheme(), "scheme");
    QTEST(api.isPublic(), "isPublic");
    // The local environment is expected to use port 4000.
    if (environment == 2)
        QCOMPARE(QUrl(api.apiAddress()).port(), 4000);
}

void tst_ApiManager::environmentVariable()
{
    qputenv("VTN_API_URL", m_server.url(QStringLiteral("/api")).toEncoded());
    VTNApiManager api;
    api.setEnvironment(VTNApiManager::TEST); // the variable wins
    // The variable is removed before apiAddress is read, so the check shows the address was taken
    // earlier.
    qunsetenv("VTN_API_URL");
    QCOMPARE(api.apiAddress(), m_server.url(QStringLiteral("/api")).toString());
    std::unique_ptr<VTNApiReply> reply(finish(api.firmwareFile(QStringLiteral("9"))));
    // The firmware file path is appended to the /api base path taken from the variable.
    QCOMPARE(m_server.requests().value(0).path, QByteArray("/api/firmware/9/file"));

    // A non-HTTP scheme in the variable is expected to be ignored, which leaves the default https
    // address.
    qputenv("VTN_API_URL", "ftp://example/");
    VTNApiManager refused;
    qunsetenv("VTN_API_URL");
    QCOMPARE(QUrl(refused.apiAddress()).scheme(), QStringLiteral("https"));
}

void tst_ApiManager::requests_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("firmware check") << 0 << QByteArray("/update")
                                    << QByteArray("serial=AB%2012&type=hid&version=1.004&system=Debian%20GNU%2FLinux%2012%20%28bookworm%29");
    QTest::newRow("software check") << 1 << QByteArray("/update")
                                    << QByteArray("architecture=linux-x86_64&version=2.3.0&name=VortaneLintra&system=Debian%20GNU%2FLinux%2012%20%28bookworm%29");
    QTest::newRow("firmware file") << 2 << QByteArray("/firmware/42/file") << QByteArray();
    // The id a/b is sent as a single path segment, with its slash encoded as %2F.
    QTest::newRow("software file") << 3 << QByteArray("/software/a%2Fb/file") << QByteArray();
}

void tst_ApiManager::requests()
{
    QFETCH(int, operation);
    const QString system = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    VTNApiReply* reply = nullptr;
    switch (operation) {
    case 0: reply = m_api->checkFirmware(QStringLiteral("AB 12"), QStringLiteral("1.004"), system); break;
    case 1: reply = m_api->checkSoftware(QStringLiteral("2.3.0"), QStringLiteral("linux-x86_64"), system); break;
    case 2: reply = m_api->firmwareFile(QStringLiteral("42")); break;
    default: reply = m_api->softwareFile(QStringLiteral("a/b")); break;
    }
    // finish returns the reply, so owner deletes it at the end of the test whatever the outcome.
    std::unique_ptr<VTNApiReply> owner(finish(reply));
    QCOMPARE(m_server.requests().size(), 1);
    const auto request = m_server.requests().first();
    QTEST(request.path, "path");
    QTEST(request.query, "query");
    // Every service call carries basic authorization and a JSON content type. The header names are
    // lower case because the server stores them that way.
    QCOMPARE(request.headers.value("authorization"),
             "Basic " + QByteArray("lintra:wourcMlgIuabdc7666#Pu!").toBase64());
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
}

void tst_ApiManager::answers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("connectionError");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("body");

    const QByteArray json = "{\"version\":\"1.2\"}";
    QTest::newRow("json") << Answer::json(json) << true << false << QString() << json;
    Answer noLength = Answer::json(json);
    noLength.mode = Answer::WithoutLength;
    // With no Content-Length the body ends when the server closes the connection, and the reply is
    // still expected to succeed.
    QTest::newRow("without length") << noLength << true << false << QString() << json;
    QTest::newRow("401") << Answer::json("{}", 401) << false << false << "answered 401" << QByteArray("{}");
    QTest::newRow("404") << Answer::json("{}", 404) << false << false << "answered 404" << QByteArray("{}");
    QTest::newRow("500") << Answer::json("oops", 500) << false << false << "answered 500" << QByteArray("oops");
    Answer dropped = Answer::json(QByteArray(4000, 'x'));
    dropped.mode = Answer::DropMidBody;
    // Half a body and then a reset is a connection error with no body. The empty error text
    // matches any message.
    QTest::newRow("dropped") << dropped << false << true << "" << QByteArray();
    // The answer at /r redirects to /r itself, so only the redirection limit stops the loop.
    QTest::newRow("redirect loop") << Answer::redirect(QUrl(QStringLiteral("/r"))) << false << false
                                   << "Too many redirections" << QByteArray();
    // A 301 answer with no Location header.
    QTest::newRow("redirect without address") << Answer::json("", 301) << false << false << "without a new address"
                                              << QByteArray();
}

void tst_ApiManager::answers()
{
    QFETCH(Answer, answer);
    m_server.setAnswer("/r", answer);
    std::unique_ptr<VTNApiReply> reply(finish(m_api->download(m_server.url(QStringLiteral("/r")))));
    QVERIFY(reply->isFinished());
    QTEST(reply->ok(), "ok");
    QTEST(reply->isConnectionError(), "connectionError");
    QFETCH(QString, error);
    QVERIFY2(reply->errorString().contains(error), qPrintable(reply->errorString()));
    if (reply->ok())
        QTEST(reply->body(), "body");
    // Bounded: one request, or the redirections allowed and the first.
    QVERIFY(m_server.requests().size() <= VTNApiReply::kMaxRedirects + 1);
}

void tst_ApiManager::credentialsStayWithTheService_data()
{
    QTest::addColumn<bool>("viaRedirect");
    QTest::newRow("download link on another host") << false;
    QTest::newRow("redirection to another host") << true;
}

void tst_ApiManager::credentialsStayWithTheService()
{
    QFETCH(bool, viaRedirect);
    // m_other answers only /image.dfu, and it stands for a host that must never receive the
    // service credentials.
    m_other.setAnswer("/image.dfu", Answer::json("IMAGE"));
    QUrl target = m_other.url(QStringLiteral("/image.dfu"));
    if (viaRedirect) {
        m_server.setAnswer("/moved", Answer::redirect(target));
        target = m_server.url(QStringLiteral("/moved"));
    }
    std::unique_ptr<VTNApiReply> reply(finish(m_api->download(target)));
    QVERIFY2(reply->ok(), qPrintable(reply->errorString()));
    QCOMPARE(reply->body(), QByteArray("IMAGE"));
    QCOMPARE(m_other.requests().size(), 1);
    // The other host must not see an authorization header, whether it is reached directly or after
    // a redirection from the service.
    QVERIFY(!m_other.requests().first().headers.contains("authorization"));
    if (viaRedirect)
        QVERIFY(m_server.requests().first().headers.contains("authorization"));
}

void tst_ApiManager::silentServerTimesOut()
{
    VTNManualClock clock;
    m_api->setClock(&clock);
    m_api->setReplyTimeout(30000);
    Answer silent;
    silent.mode = Answer::Silent;
    m_server.setAnswer("/update", silent);
    std::unique_ptr<VTNApiReply> reply(m_api->checkSoftware("2.3.0", "linux-x86_64", "Debian"));
    QTRY_COMPARE(m_server.requests().size(), 1);
    // One millisecond short of the timeout, the reply must still be open after pending events have
    // run.
    clock.advance(29999);
    QCoreApplication::processEvents();
    QVERIFY(!reply->isFinished());
    // The last millisecond reaches 30000, and the timeout is expected to end the reply as a
    // connection error.
    clock.advance(1);
    finish(reply.get());
    QVERIFY(reply->isFinished());
    QVERIFY(!reply->ok());
    QVERIFY(reply->isConnectionError());
    QVERIFY2(reply->errorString().contains(QLatin1String("did not answer within 30 s")), qPrintable(reply->errorString()));
}

void tst_ApiManager::downloadProgress_data()
{
    QTest::addColumn<bool>("withLength");
    QTest::newRow("known total") << true;
    QTest::newRow("unknown total") << false;
}

void tst_ApiManager::downloadProgress()
{
    QFETCH(bool, withLength);
    Answer file;
    file.body = QByteArray(300000, 'f');
    // WithoutLength leaves the total unknown, so the fractions may be -1.
    file.mode = withLength ? Answer::Normal : Answer::WithoutLength;
    m_server.setAnswer("/file", file);
    std::unique_ptr<VTNApiReply> reply(m_api->download(m_server.url(QStringLiteral("/file"))));
    QList<qreal> fractions;
    connect(reply.get(), &VTNApiReply::progress, this,
            [&](qint64 received, qint64 total) { fractions << VTNApiReply::fraction(received, total); });
    finish(reply.get());
    QVERIFY(reply->ok());
    QCOMPARE(reply->body().size(), 300000);
    QVERIFY(!fractions.isEmpty());
    for (qreal f : fractions) {
        QVERIFY(qIsFinite(f));
        // Each fraction is -1 (busy) or within [0, 1]. With a known total it is never -1, and the
        // last one is exactly 1.
        QVERIFY(f == -1.0 || (f >= 0 && f <= 1));
        if (withLength)
            QVERIFY(f >= 0);
    }
    if (withLength)
        QCOMPARE(fractions.last(), 1.0);
    // An unknown total is busy (-1), never a division by zero.
    QCOMPARE(VTNApiReply::fraction(5, 0), -1.0);
    // A negative total is treated the same as zero.
    QCOMPARE(VTNApiReply::fraction(5, -1), -1.0);
}

void tst_ApiManager::updateAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("shownPublic");
    QTest::addColumn<QString>("notes");
    // The public view drops everything after the numeric version. In the notes, newlines become
    // <br> and angle brackets are escaped.
    QTest::newRow("full") << QByteArray(R"({"version":"1.010-rc2","releaseNotes":"a\nb<c>","id":"17"})") << true
                          << "1.010" << "a<br>b&lt;c&gt;";
    // The id may be a number as well as a string. Without release notes the HTML is empty.
    QTest::newRow("numeric id") << QByteArray(R"({"version":"2","id":17})") << true << "2" << "";
    QTest::newRow("malformed") << QByteArray("{\"version\":") << false << "" << "";
    QTest::newRow("array") << QByteArray("[]") << false << "" << "";
    QTest::newRow("no id") << QByteArray(R"({"version":"1.0"})") << false << "" << "";
    QTest::newRow("empty") << QByteArray() << false << "" << "";
}

void tst_ApiManager::updateAnswers()
{
    QFETCH(QByteArray, body);
    VTNUpdateInfo info;
    QString error;
    QTEST(VTNUpdateInfo::parse(body, &info, &error), "ok");
    QFETCH(bool, ok);
    // An error text is set exactly when parsing fails.
    QCOMPARE(error.isEmpty(), ok);
    if (ok) {
        QTEST(info.shownVersion(true), "shownPublic");
        // The non-public view shows the raw version string.
        QCOMPARE(info.shownVersion(false), info.version);
        QTEST(info.notesHtml(), "notes");
    }
}

void tst_ApiManager::fileLinks_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("secureOnly");
    QTest::newRow("link") << QByteArray(R"({"link":{"href":"https://files.example/f.dfu"}})") << "https://files.example/f.dfu" << true;
    QTest::newRow("plain link") << QByteArray(R"({"link":{"href":"http://files.example/f.dfu"}})") << "http://files.example/f.dfu" << false;
    // The same http link is refused when secureOnly is set.
    QTest::newRow("plain link from a secure service") << QByteArray(R"({"link":{"href":"http://files.example/f.dfu"}})") << "" << true;
    QTest::newRow("no link") << QByteArray(R"({"id":1})") << "" << false;
    QTest::newRow("relative") << QByteArray(R"({"link":{"href":"/f.dfu"}})") << "" << false;
    QTest::newRow("file scheme") << QByteArray(R"({"link":{"href":"file:///etc/passwd"}})") << "" << false;
    QTest::newRow("malformed") << QByteArray("{link") << "" << false;
}

void tst_ApiManager::fileLinks()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, url);
    QUrl link;
    QString error;
    QFETCH(bool, secureOnly);
    // parse succeeds exactly when a URL is expected. On failure the link stays empty and an error
    // text is set.
    QCOMPARE(VTNFileLink::parse(body, &link, &error, secureOnly), !url.isEmpty());
    QCOMPARE(link.toString(), url);
    QCOMPARE(error.isEmpty(), !url.isEmpty());
}

void tst_ApiManager::certificates_data()
{
    QTest::addColumn<bool>("trusted"); // the test certificate is in the trusted store
    QTest::newRow("untrusted certificate refused") << false;
    QTest::newRow("trusted certificate accepted") << true;
}

void tst_ApiManager::certificates()
{
    QFETCH(bool, trusted);
    // The certificate is made at run time, so without openssl the test is skipped rather than
    // failed.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed: no test certificate");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess make;
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                         QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                         QStringLiteral("-out"), cert});
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);
    QFile certFile(cert), keyFile(key);
    QVERIFY(certFile.open(QIODevice::ReadOnly));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(certFile.readAll());

    // Trusted as a certificate an administrator added to the system's store
    // would be: the client's own verification is unchanged.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    if (trusted) {
        QSslConfiguration withTestCertificate = system;
        withTestCertificate.addCaCertificate(certificate);
        // Changes the default configuration for the whole process, which the manager's connections
        // are expected to pick up.
        QSslConfiguration::setDefaultConfiguration(withTestCertificate);
    }
    // Restores the original default on every exit from the test, including failed checks, so later
    // rows and tests start from the system store.
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(system); });

    VTNTestHttpServer tls;
    tls.setTls(certificate, QSslKey(keyFile.readAll(), QSsl::Rsa));
    QVERIFY(tls.listenLocal());
    tls.setAnswer("/update", Answer::json(R"({"version":"9","id":"1"})"));
    // url() gives https here because the server has a certificate.
    QVERIFY(m_api->setApiAddress(tls.url()));
    std::unique_ptr<VTNApiReply> reply(finish(m_api->checkSoftware("2.3.0", "linux-x86_64", "Debian")));
    QVERIFY(reply->isFinished());
    if (trusted) {
        QVERIFY2(reply->ok(), qPrintable(reply->errorString()));
        QCOMPARE(tls.requests().size(), 1);
        return;
    }
    QVERIFY(!reply->ok());
    QVERIFY(reply->isConnectionError());
    // The refusal message is expected to name the host.
    QVERIFY2(reply->errorString().contains(QLatin1String("secure connection to 127.0.0.1 was refused")),
             qPrintable(reply->errorString()));
    QVERIFY(reply->body().isEmpty());
    QVERIFY(tls.requests().isEmpty()); // nothing was sent over the refused connection
}

QTEST_GUILESS_MAIN(tst_ApiManager)
#include "tst_apimanager.moc"
