#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QUrl>

#include <memory>

class VTNApiReply;
class VTNClock;
class VTNApiManagerPrivate;

// Builds the requests to the maker's web service: base address by
// environment (or the VTN_API_URL environment variable), paths, queries,
// credentials. Every request is a VTNApiReply the caller deletes.
class VTNApiManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(QString apiAddress READ apiAddress NOTIFY apiAddressChanged)
public:
    enum Environment { PUBLIC = 0, TEST = 1, LOCAL = 2 };
    Q_ENUM(Environment)

    static constexpr int kDefaultTimeoutMsecs = 30000;

    explicit VTNApiManager(QObject* parent = nullptr);
    ~VTNApiManager() override;

    int environment() const;
    void setEnvironment(int environment);
    bool isPublic() const;
    QString apiAddress() const;
    // Replaces the base address (tests, VTN_API_URL); false when not an
    // http(s) address with a host.
    bool setApiAddress(const QUrl& address);

    // A request that stays silent this long is ended (restarts on data).
    void setReplyTimeout(int msecs);
    int replyTimeout() const;
    void setClock(VTNClock* clock);

    VTNApiReply* checkFirmware(const QString& serial, const QString& version, const QString& system);
    VTNApiReply* checkSoftware(const QString& version, const QString& architecture, const QString& system);
    VTNApiReply* firmwareFile(const QString& id);
    VTNApiReply* softwareFile(const QString& id);
    // An absolute address from a file look-up; credentials only when it is
    // on the service's own origin.
    VTNApiReply* download(const QUrl& url);

    // What the checks report about this machine.
    static QString systemName();
    static QString architecture();
    static QString softwareVersion();

    static QUrl addressFor(int environment);

signals:
    void environmentChanged(int environment);
    void apiAddressChanged(const QString& apiAddress);
    void networkErrorSignal(const QString& message);

public slots:
    void networkError(QNetworkReply::NetworkError code);

private:
    VTNApiReply* get(const QString& path, const QString& query);

    std::unique_ptr<VTNApiManagerPrivate> d;
};
