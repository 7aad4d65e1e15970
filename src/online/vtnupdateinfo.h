#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The service's answers: an update check ("version", "releaseNotes", "id")
// and a file look-up ("link": {"href": ...}). An answer that is not what it
// should be is an error with the reason, never empty values taken as found.
struct VTNUpdateInfo
{
    QString version;
    QString releaseNotes;
    QString id;

    static bool parse(const QByteArray& body, VTNUpdateInfo* info, QString* error);
    // The version as shown: in the public environment without the suffix
    // after the first "-".
    QString shownVersion(bool publicEnvironment) const;
    // Release notes with line breaks for rich text; the rest escaped.
    QString notesHtml() const;
};

struct VTNFileLink
{
    // With `secureOnly` (the service itself is HTTPS) a plain HTTP link is
    // refused: the image would come unprotected.
    static bool parse(const QByteArray& body, QUrl* url, QString* error, bool secureOnly = false);
};
