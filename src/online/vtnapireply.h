#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class VTNClock;

// One request to the web service as the program sees it: redirects followed
// by us (at most five, never from HTTPS to HTTP), the credentials only on the
// service's own origin, TLS verified as Qt and the system's store do it, every
// wait bounded, the body bounded. `finished()` comes exactly once.
class VTNApiReply : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;
    static constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;

    struct Setup
    {
        QNetworkAccessManager* network = nullptr;
        QUrl serviceOrigin;             // credentials go only here
        QByteArray authorization;       // the "Authorization" header value
        int timeoutMsecs = 30000;
        VTNClock* clock = nullptr;
    };

    VTNApiReply(const Setup& setup, const QUrl& url, QObject* parent = nullptr);
    ~VTNApiReply() override;

    bool isFinished() const { return m_finished; }
    bool ok() const { return m_finished && m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // Connection-level problem (no answer, TLS, time-out) rather than an
    // answer of the service.
    bool isConnectionError() const { return m_connectionError; }
    int httpStatus() const { return m_status; }
    QByteArray body() const { return m_body; }
    QUrl url() const { return m_url; }
    QList<QUrl> redirects() const { return m_redirects; }

    // Share of a download done, or -1 when the total is unknown (show busy).
    static qreal fraction(qint64 received, qint64 total);

signals:
    void progress(qint64 received, qint64 total);
    void finished();

private:
    void send(const QUrl& url);
    void onFinished();
    void fail(const QString& message, bool connection);
    static bool sameOrigin(const QUrl& a, const QUrl& b);

    Setup m_setup;
    QUrl m_url;
    QList<QUrl> m_redirects;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    QStringList m_tlsErrors;
    QString m_error;
    int m_status = 0;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    bool m_connectionError = false;
    bool m_finished = false;
};
