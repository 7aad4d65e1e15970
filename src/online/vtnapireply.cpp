/*
 * Runs one GET through the shared network manager and follows redirects itself. send builds each
 * request, attaches a ReplyTimeout, and collects body bytes and TLS error texts. onFinished then
 * decides in a fixed order: time-out, oversize, TLS, redirect, HTTP error status, network error,
 * success. It either resends to the next address or ends. Both fail and the success path set
 * m_finished before emitting finished, and fail does nothing once finished is set.
 */
#include "vtnapireply.h"

#include "vtnreplytimeout.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslError>

VTNApiReply::VTNApiReply(const Setup& setup, const QUrl& url, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
{
    // The request is already under way when the constructor returns.
    send(url);
}

VTNApiReply::~VTNApiReply()
{
    // m_reply is a QPointer, so it is null if the network reply was already deleted.
    if (m_reply) {
        // Disconnects first, so the finished signal raised by abort cannot reach onFinished on an
        // object being destroyed.
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

qreal VTNApiReply::fraction(qint64 received, qint64 total)
{
    // Returns -1 when the total is unknown (zero or negative) or received is negative. For example
    // 50 of 200 gives 0.25, and received above total is clamped to 1.
    if (total <= 0 || received < 0)
        return -1;
    return qBound<qreal>(0, qreal(received) / qreal(total), 1);
}

bool VTNApiReply::sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

void VTNApiReply::send(const QUrl& url)
{
    m_url = url;
    // Cleared on every hop, so a redirect starts with an empty body and no TLS errors left from
    // the previous address.
    m_body.clear();
    m_tlsErrors.clear();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Let the caller connect first: the failure comes on the next turn.
        QMetaObject::invokeMethod(this, [this, url] {
            fail(tr("Invalid address \"%1\"").arg(url.toString()), true);
        }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    // Manual, so Qt does not follow redirects itself; onFinished checks each one against the
    // limit, the https rule and the per-hop origin test for credentials.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Tested for each hop, so after a redirect to another origin the header is no longer sent.
    if (!m_setup.authorization.isEmpty() && sameOrigin(url, m_setup.serviceOrigin))
        request.setRawHeader("Authorization", m_setup.authorization);
    // TLS: Qt's defaults, peers verified against the system's store.

    QNetworkReply* reply = m_setup.network->get(request);
    m_reply = reply;
    // The watcher is a child of the network reply and goes with it. Its abort raises finished,
    // where m_timedOut is reported.
    auto* timeout = new ReplyTimeout(reply, m_setup.timeoutMsecs, ReplyTimeout::Abort, m_setup.clock);
    connect(timeout, &ReplyTimeout::timedOut, this, [this] { m_timedOut = true; });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            m_tlsErrors << e.errorString();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Data is appended as it arrives. Once over the cap the reply is aborted, and onFinished
        // then skips the final readAll.
        m_body += reply->readAll();
        if (m_body.size() > kMaxBodyBytes) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &VTNApiReply::progress);
    connect(reply, &QNetworkReply::finished, this, &VTNApiReply::onFinished);
}

void VTNApiReply::onFinished()
{
    // Returns early if finished arrives again after m_reply was cleared.
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    // Picks up any bytes that were not yet taken by readyRead.
    if (!m_tooLarge && reply->isOpen())
        m_body += reply->readAll();
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    // The time-out is tested first, because an abort also leaves a network error that would
    // otherwise be reported instead.
    if (m_timedOut) {
        fail(tr("The update service did not answer within %1 s (%2).")
                 .arg(m_setup.timeoutMsecs / 1000.0).arg(m_url.host()), true);
        return;
    }
    if (m_tooLarge) {
        // Shifting by 20 converts bytes to MiB, which gives 64 here.
        fail(tr("The answer of %1 is larger than %2 MiB.").arg(m_url.host()).arg(kMaxBodyBytes >> 20), false);
        return;
    }
    if (!m_tlsErrors.isEmpty()) {
        fail(tr("The secure connection to %1 was refused: %2")
                 .arg(m_url.host(), m_tlsErrors.join(QStringLiteral("; "))), true);
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (m_status >= 300 && m_status < 400) {
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (location.isEmpty()) {
            fail(tr("%1 answered %2 without a new address.").arg(m_url.host()).arg(m_status), false);
            return;
        }
        // A relative Location is resolved against the current hop's address.
        const QUrl next = m_url.resolved(location);
        // With five redirects already followed, a sixth is refused.
        if (m_redirects.size() >= kMaxRedirects) {
            fail(tr("Too many redirections from %1.").arg(m_url.host()), false);
            return;
        }
        // Only a step from https down to another scheme is refused; http to https is followed.
        if (m_url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
            fail(tr("Refused to follow a redirection from a secure to an insecure address (%1).").arg(next.toString()), false);
            return;
        }
        m_redirects << next;
        // The same object is reused: send resets the body and TLS errors and records nothing else,
        // so m_redirects keeps every hop taken.
        send(next);
        return;
    }
    if (m_status >= 400) {
        fail(tr("The update service answered %1 %2 (%3).")
                 .arg(m_status)
                 .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), m_url.path()),
             false);
        return;
    }
    if (error != QNetworkReply::NoError) {
        // Qt numbers connection errors 1 to 99 and proxy errors up to UnknownProxyError at 199, so
        // those count as connection problems. Content and protocol errors, numbered 200 and above,
        // do not.
        fail(reply->errorString(), error <= QNetworkReply::UnknownProxyError || error == QNetworkReply::UnknownNetworkError);
        return;
    }
    m_finished = true;
    emit finished();
}

void VTNApiReply::fail(const QString& message, bool connection)
{
    if (m_finished)
        return;
    // An empty message is replaced, so ok() is false after every failure.
    m_error = message.isEmpty() ? tr("Unknown network error") : message;
    m_connectionError = connection;
    m_finished = true;
    emit finished();
}
