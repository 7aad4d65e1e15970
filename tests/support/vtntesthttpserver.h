#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

// A small HTTP/1.1 server on 127.0.0.1 for the online tests: canned answers
// by path, one request per connection, every request recorded. With a
// certificate and key it speaks TLS on every accepted socket.
class VTNTestHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Answer
    {
        enum Mode {
            Normal,          // status, headers, body
            WithoutLength,   // body ended by closing the connection
            Silent,          // reads the request, never answers
            DropMidBody,     // promises the body, sends half, drops
        };
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        Mode mode = Normal;

        static Answer json(const QByteArray& body, int status = 200);
        static Answer redirect(const QUrl& to, int status = 302);
    };

    struct Request
    {
        QByteArray path;
        QByteArray query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit VTNTestHttpServer(QObject* parent = nullptr);

    bool listenLocal();
    void setTls(const QSslCertificate& certificate, const QSslKey& key);
    QUrl url(const QString& path = QString()) const;

    void setAnswer(const QByteArray& path, const Answer& answer);
    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void handle(QTcpSocket* socket);

    QHash<QByteArray, Answer> m_answers;
    QList<Request> m_requests;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
