/*
 * Turns the service's JSON answers into update details or a download address. Both parsers go
 * through parseObject, which requires a top-level object. They write their output only when every
 * check passes; otherwise they set the error text when an error pointer is given.
 */
#include "vtnupdateinfo.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
bool parseObject(const QByteArray& body, QJsonObject* object, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        // error may be null, but object must not be.
        if (error)
            *error = QCoreApplication::translate("VTNUpdateInfo", "The update service's answer is not readable (%1).")
                         .arg(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                          : QStringLiteral("not an object"));
        return false;
    }
    *object = doc.object();
    return true;
}

QString text(const QJsonValue& v)
{
    // Numbers become text with up to 15 significant digits, so 2.5 gives "2.5". Booleans, null and
    // missing keys give an empty string, which callers treat as absent.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return QString();
}
}

bool VTNUpdateInfo::parse(const QByteArray& body, VTNUpdateInfo* info, QString* error)
{
    QJsonObject o;
    if (!parseObject(body, &o, error))
        return false;
    VTNUpdateInfo result;
    result.version = text(o.value(QStringLiteral("version"))).trimmed();
    result.releaseNotes = text(o.value(QStringLiteral("releaseNotes")));
    result.id = text(o.value(QStringLiteral("id"))).trimmed();
    // Version and id are both required; release notes may be empty.
    if (result.version.isEmpty() || result.id.isEmpty()) {
        if (error)
            *error = QCoreApplication::translate("VTNUpdateInfo", "The update service's answer names no version or no update.");
        return false;
    }
    *info = result;
    return true;
}

QString VTNUpdateInfo::shownVersion(bool publicEnvironment) const
{
    // For example "2.4.1-beta" becomes "2.4.1"; a version without "-" is returned whole.
    return publicEnvironment ? version.section(QLatin1Char('-'), 0, 0) : version;
}

QString VTNUpdateInfo::notesHtml() const
{
    // Escaping comes first, so the inserted "<br>" tags are not escaped themselves.
    return releaseNotes.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

bool VTNFileLink::parse(const QByteArray& body, QUrl* url, QString* error, bool secureOnly)
{
    QJsonObject o;
    if (!parseObject(body, &o, error))
        return false;
    // A missing "link" or "href" yields an empty URL, which the check below rejects.
    const QUrl href(o.value(QStringLiteral("link")).toObject().value(QStringLiteral("href")).toString());
    const QString scheme = href.scheme().toLower();
    if (!href.isValid() || href.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        if (error)
            *error = QCoreApplication::translate("VTNUpdateInfo", "The update service's answer holds no download address.");
        return false;
    }
    // Checked after validity, so a missing address reports as missing rather than insecure.
    if (secureOnly && scheme != QLatin1String("https")) {
        if (error)
            *error = QCoreApplication::translate("VTNUpdateInfo", "Refused to download the update from an insecure address (%1).")
                         .arg(href.toString());
        return false;
    }
    *url = href;
    return true;
}
