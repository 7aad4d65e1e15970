/*
 * Watches one QNetworkReply as its child, using a timer from the given clock or the system clock.
 * Progress in either direction restarts the wait. When the timer fires while the reply still runs,
 * it marks expiry, emits timedOut and then aborts or closes the reply. The reply's finished signal
 * drops the timer and deletes the watcher.
 */
#include "vtnreplytimeout.h"

#include "vtnclock.h"

#include <QNetworkReply>

ReplyTimeout::ReplyTimeout(QNetworkReply* reply, int msecs, Method method, VTNClock* clock)
    : QObject(reply)
    , m_reply(reply)
    , m_msecs(msecs)
    , m_method(method)
{
    // A reply that is missing or already done gets no timer, so restart does nothing.
    if (!reply || !reply->isRunning())
        return;
    m_timer = (clock ? clock : VTNClock::system())->createTimer();
    m_timer->setCallback([this] { fire(); });
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyTimeout::restart);
    connect(reply, &QNetworkReply::uploadProgress, this, &ReplyTimeout::restart);
    connect(reply, &QNetworkReply::finished, this, [this] {
        // The timer goes now: its clock need not outlive the reply.
        m_timer.reset();
        deleteLater();
    });
    m_timer->start(m_msecs);
}

ReplyTimeout::~ReplyTimeout() = default;

void ReplyTimeout::restart()
{
    if (m_timer && m_timer->isActive())
        m_timer->start(m_msecs);
}

void ReplyTimeout::fire()
{
    if (!m_reply->isRunning())
        return;
    m_timer->stop();
    m_expired = true;
    emit timedOut();
    if (m_method == Close)
        m_reply->close();
    else
        m_reply->abort();
}
