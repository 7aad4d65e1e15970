#pragma once

#include <QObject>

#include <memory>

class QNetworkReply;
class VTNClock;
class VTNTimer;

// Ends a network reply that stays silent too long. The wait restarts whenever
// bytes arrive, so a long download that keeps coming is not cut, while a
// server that stops answering is. Child of the reply it watches.
class ReplyTimeout : public QObject
{
    Q_OBJECT
public:
    enum Method { Abort = 0, Close = 1 };

    ReplyTimeout(QNetworkReply* reply, int msecs, Method method = Abort, VTNClock* clock = nullptr);
    ~ReplyTimeout() override;

    bool expired() const { return m_expired; }

signals:
    void timedOut();

private:
    void restart();
    void fire();

    QNetworkReply* m_reply;
    int m_msecs;
    Method m_method;
    bool m_expired = false;
    std::unique_ptr<VTNTimer> m_timer;
};
