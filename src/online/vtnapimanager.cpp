/*
 * Builds requests to a web service from a base address, picked by environment or set explicitly,
 * and hands each one out as a VTNApiReply. The private part holds the state every request shares:
 * environment, base, an override flag, the time-out, an optional clock and one
 * QNetworkAccessManager. Once an explicit address is accepted (the VTN_API_URL variable or
 * setApiAddress), environment changes stop moving the base. get joins a path and query onto the
 * base and passes the result to download. download fills the reply's Setup with the network, the
 * base as credential origin, the time-out and the clock.
 */
#include "vtnapimanager.h"

#include "vtnapireply.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QUrlQuery>

namespace {
// The user the program signs in with; sent only to the service itself.
const char kUser[] = "lintra";
const char kPassword[] = "wourcMlgIuabdc7666#Pu!";
}

class VTNApiManagerPrivate
{
public:
    int environment = VTNApiManager::PUBLIC;
    QUrl base = VTNApiManager::addressFor(VTNApiManager::PUBLIC);
    // Set once an explicit address is accepted; from then on setEnvironment leaves the base alone.
    bool overridden = false;
    int timeoutMsecs = VTNApiManager::kDefaultTimeoutMsecs;
    VTNClock* clock = nullptr;
    QNetworkAccessManager network;
};

VTNApiManager::VTNApiManager(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<VTNApiManagerPrivate>())
{
    const QByteArray fromEnvironment = qgetenv("VTN_API_URL");
    // A value that fails setApiAddress's check is ignored, and the public default stays.
    if (!fromEnvironment.isEmpty() && setApiAddress(QUrl(QString::fromUtf8(fromEnvironment))))
        d->overridden = true;
}

VTNApiManager::~VTNApiManager() = default;

QUrl VTNApiManager::addressFor(int environment)
{
    // Any value other than TEST or LOCAL, PUBLIC included, gets the public address.
    switch (environment) {
    case TEST:
        return QUrl(QStringLiteral("http://dev-api.vortane.com"));
    case LOCAL:
        return QUrl(QStringLiteral("http://localhost:4000"));
    default:
        return QUrl(QStringLiteral("https://api.vortane.com"));
    }
}

int VTNApiManager::environment() const { return d->environment; }

void VTNApiManager::setEnvironment(int environment)
{
    // The environment is stored even when the address is overridden, so environment() and isPublic
    // follow it. apiAddressChanged comes only when the base really changes, while
    // environmentChanged comes on every call, even for the same value.
    d->environment = environment;
    if (!d->overridden) {
        const QUrl base = addressFor(environment);
        if (base != d->base) {
            d->base = base;
            emit apiAddressChanged(apiAddress());
        }
    }
    emit environmentChanged(environment);
}

bool VTNApiManager::isPublic() const
{
    // Unknown numbers count as public, as they do in addressFor.
    return d->environment != TEST && d->environment != LOCAL;
}

QString VTNApiManager::apiAddress() const { return d->base.toString(); }

bool VTNApiManager::setApiAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    d->base = address;
    d->overridden = true;
    emit apiAddressChanged(apiAddress());
    return true;
}

// Values below 1 become 1 ms, so zero or a negative number never turns the time-out off.
void VTNApiManager::setReplyTimeout(int msecs) { d->timeoutMsecs = qMax(1, msecs); }
int VTNApiManager::replyTimeout() const { return d->timeoutMsecs; }
void VTNApiManager::setClock(VTNClock* clock) { d->clock = clock; }

QString VTNApiManager::systemName() { return QSysInfo::prettyProductName(); }

QString VTNApiManager::architecture()
{
    // For example "linux" and "x86_64" give "linux-x86_64".
    return QStringLiteral("%1-%2").arg(QSysInfo::kernelType(), QSysInfo::currentCpuArchitecture());
}

QString VTNApiManager::softwareVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    // A fixed fallback is used when the application has set no version.
    return v.isEmpty() ? QStringLiteral("2.3.0") : v;
}

VTNApiReply* VTNApiManager::get(const QString& path, const QString& query)
{
    QUrl url = d->base;
    // Trailing slashes are stripped so that a base path "/api/" plus "/update" gives
    // "/api/update", not "/api//update".
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path, QUrl::TolerantMode);
    // An empty query clears any query the base carried, so no bare "?" is left.
    url.setQuery(query.isEmpty() ? QString() : query);
    return download(url);
}

VTNApiReply* VTNApiManager::download(const QUrl& url)
{
    VTNApiReply::Setup setup;
    setup.network = &d->network;
    setup.serviceOrigin = d->base;
    // HTTP Basic scheme: user and password joined by a colon, then Base64-encoded. VTNApiReply
    // attaches it only on the base's origin, so a download link or redirect elsewhere gets no
    // credentials.
    setup.authorization = "Basic " + QByteArray(kUser).append(':').append(kPassword).toBase64();
    setup.timeoutMsecs = d->timeoutMsecs;
    setup.clock = d->clock;
    // The reply has no parent, so the caller owns it and must delete it.
    return new VTNApiReply(setup, url);
}

static QString encoded(const QString& value)
{
    // Percent-encodes everything outside the unreserved characters, so "&", "=" or "/" inside a
    // value cannot split the query or path. For example "a b&c" becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

VTNApiReply* VTNApiManager::checkFirmware(const QString& serial, const QString& version, const QString& system)
{
    return get(QStringLiteral("/update"),
               QStringLiteral("serial=%1&type=hid&version=%2&system=%3")
                   .arg(encoded(serial), encoded(version), encoded(system)));
}

VTNApiReply* VTNApiManager::checkSoftware(const QString& version, const QString& architecture, const QString& system)
{
    return get(QStringLiteral("/update"),
               QStringLiteral("architecture=%1&version=%2&name=VortaneLintra&system=%3")
                   .arg(encoded(architecture), encoded(version), encoded(system)));
}

VTNApiReply* VTNApiManager::firmwareFile(const QString& id)
{
    // The id is encoded, so a "/" inside it stays within one path segment.
    return get(QStringLiteral("/firmware/%1/file").arg(encoded(id)), QString());
}

VTNApiReply* VTNApiManager::softwareFile(const QString& id)
{
    return get(QStringLiteral("/software/%1/file").arg(encoded(id)), QString());
}

void VTNApiManager::networkError(QNetworkReply::NetworkError)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // Only a QNetworkReply sender supplies its own text; a direct call or another sender gets the
    // generic message. The reply is deleted later.
    emit networkErrorSignal(reply ? reply->errorString() : tr("Network error"));
    if (reply)
        reply->deleteLater();
}
