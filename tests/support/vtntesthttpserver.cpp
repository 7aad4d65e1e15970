/*
 * Serves canned HTTP/1.1 answers on the loopback interface for tests. setAnswer maps a path to an
 * Answer. incomingConnection wraps each accepted descriptor in a plain or a TLS socket, and handle
 * parses the request once its headers are complete. Each parsed request is stored in m_requests
 * before an answer is chosen, so requests to Silent paths are recorded too. The answer's mode
 * decides whether a length is sent, whether anything is written, or whether the connection is cut
 * partway through the body.
 */
#include "vtntesthttpserver.h"

#include <QSslSocket>

VTNTestHttpServer::Answer VTNTestHttpServer::Answer::json(const QByteArray& body, int status)
{
    Answer a;
    a.status = status;
    a.body = body;
    a.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    return a;
}

VTNTestHttpServer::Answer VTNTestHttpServer::Answer::redirect(const QUrl& to, int status)
{
    Answer a;
    a.status = status;
    a.headers << qMakePair(QByteArray("Location"), to.toEncoded());
    return a;
}

VTNTestHttpServer::VTNTestHttpServer(QObject* parent)
    : QTcpServer(parent)
{
}

bool VTNTestHttpServer::listenLocal()
{
    // Port 0 lets the system pick a free port, and url() reads it back through serverPort().
    return listen(QHostAddress::LocalHost, 0);
}

void VTNTestHttpServer::setTls(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
}

QUrl VTNTestHttpServer::url(const QString& path) const
{
    QUrl u;
    u.setScheme(m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"));
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(serverPort());
    u.setPath(path);
    return u;
}

void VTNTestHttpServer::setAnswer(const QByteArray& path, const Answer& answer)
{
    // A later answer for the same path replaces the earlier one, and handle looks answers up by
    // path only, without the query.
    m_answers.insert(path, answer);
}

void VTNTestHttpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket;
    if (m_certificate.isNull()) {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    } else {
        auto* ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(descriptor);
        ssl->setLocalCertificate(m_certificate);
        ssl->setPrivateKey(m_key);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(ssl, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), ssl,
                [ssl] { ssl->ignoreSslErrors(); });
        ssl->startServerEncryption();
        socket = ssl;
    }
    // A request can arrive in several pieces, so handle runs on every readyRead and buffers the
    // data until the headers end.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void VTNTestHttpServer::handle(QTcpSocket* socket)
{
    // The partial request is kept as a property on the socket itself, so it goes away when
    // deleteLater removes the socket.
    QByteArray buffer = socket->property("vtnBuffer").toByteArray() + socket->readAll();
    socket->setProperty("vtnBuffer", buffer);
    const int end = buffer.indexOf("\r\n\r\n");
    // The vtnAnswered flag makes every later readyRead on the connection do nothing, so only the
    // first request is answered. Any body after the headers is never parsed.
    if (end < 0 || socket->property("vtnAnswered").toBool())
        return;
    socket->setProperty("vtnAnswered", true);

    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray target = first.value(1);
    Request request;
    const int q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    m_requests << request;

    // An unknown path gets a JSON 404 answer.
    Answer answer = m_answers.value(request.path, Answer::json("{\"message\":\"not found\"}", 404));
    if (answer.mode == Answer::Silent)
        return;

    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " Test\r\nConnection: close\r\n";
    for (const auto& h : answer.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (answer.mode != Answer::WithoutLength)
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += "\r\n";
    // Sends half of the body, rounded down: a 4000-byte body sends 2000 bytes. abort() then resets
    // the connection while Content-Length still promises 4000.
    if (answer.mode == Answer::DropMidBody) {
        out += answer.body.left(answer.body.size() / 2);
        socket->write(out);
        socket->flush();
        socket->abort();
        return;
    }
    out += answer.body;
    socket->write(out);
    socket->disconnectFromHost();
}
