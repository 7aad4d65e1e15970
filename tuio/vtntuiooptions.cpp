/*
 * Checks and parses the bridge's command line into one target per "-d SERIAL" group, refusing
 * anything malformed. parse walks the arguments left to right, and each option that takes a value
 * consumes the next argument. A group's options must follow its -d, may each appear once, and the
 * group is closed when the next -d starts or the list ends, at which point it must have had -tuio.
 * Any failure returns the first error with the targets emptied, so a result has either targets and
 * no error or an error and no targets.
 */
#include "vtntuiooptions.h"

#include <QHostAddress>
#include <QRegularExpression>

bool VTNTuioOptions::isValidSerial(const QString& serial)
{
    // Anchored on both ends: 1 to 64 characters from the set, so the empty string and "a b" both
    // fail.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(serial).hasMatch();
}

bool VTNTuioOptions::isValidHost(const QString& host)
{
    // 253 characters is the longest DNS name in text form.
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress address;
    // Anything QHostAddress accepts as an IPv4 or IPv6 address passes at once, before the name
    // rules.
    if (address.setAddress(host))
        return true;
    // A host name: dot-separated labels of letters, digits and inner hyphens.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    // Empty labels, as in "a..b" or a name ending in a dot, fail the label pattern.
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& l : labels) {
        if (!label.match(l).hasMatch())
            return false;
    }
    // All-numeric names that are no address (e.g. "999.1.1.1") are refused.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return !numeric.match(host).hasMatch();
}

quint16 VTNTuioOptions::parsePort(const QString& text)
{
    // Five digits at most keeps toInt from overflowing; "99999" passes the pattern and is then
    // refused by the range, and "0" returns 0, which also means invalid.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return 0;
    const int port = text.toInt();
    return port >= 1 && port <= 65535 ? quint16(port) : 0;
}

namespace {

// Splits "HOST:PORT"; an IPv6 address goes in brackets: "[::1]:3333".
bool splitEndpoint(const QString& text, QString& host, QString& port)
{
    int colon = -1;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        // The closing bracket must be followed directly by ':', so "[::1]3333" fails; an empty
        // port is let through here and refused later by parsePort.
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
        return true;
    }
    colon = text.lastIndexOf(QLatin1Char(':'));
    // No colon at all, or more than one without brackets (a bare IPv6 address), is refused.
    if (colon < 0 || text.indexOf(QLatin1Char(':')) != colon)
        return false;
    host = text.left(colon);
    port = text.mid(colon + 1);
    return true;
}

} // namespace

VTNTuioOptions::Result VTNTuioOptions::parse(const QStringList& arguments)
{
    Result result;
    VTNTuioOptions& o = result.options;
    // fail hands back a copy of the result with its targets cleared, so a caller never sees a
    // half-built list.
    auto fail = [&result](const QString& message) {
        result.error = message;
        result.options.targets.clear();
        return result;
    };
    // What each group has been given so far.
    QStringList seen;
    auto closeGroup = [&]() -> QString {
        if (o.targets.isEmpty())
            return QString();
        // Only -tuio is required in a group; -tctlrc, -tuiodo and -tuioor keep the defaults of
        // VTNTuioTarget when absent.
        for (const char* needed : {"-tuio"}) {
            if (!seen.contains(QLatin1String(needed)))
                return QStringLiteral("the group of -d %1 has no %2 HOST:PORT").arg(o.targets.last().serial, QLatin1String(needed));
        }
        return QString();
    };

    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // The value is simply the next argument, so "-tuio -d" takes "-d" as its value and fails
        // validation instead of starting a new group.
        const bool hasValue = i + 1 < arguments.size();
        const QString value = hasValue ? arguments.at(i + 1) : QString();
        auto needsValue = [&](const QString& what) {
            return QStringLiteral("%1 needs %2").arg(arg, what);
        };
        if (arg == QLatin1String("--simulate") || arg == QLatin1String("-simulate")) {
            if (!hasValue || value.isEmpty())
                return fail(needsValue(QStringLiteral("a list of products")));
            o.simulate = value;
            ++i;
        } else if (arg == QLatin1String("--seconds")) {
            bool ok = false;
            // With no value the empty string fails toInt, so a trailing "--seconds" is reported as
            // not a number.
            const int s = value.toInt(&ok);
            if (!hasValue || !ok || s < 0 || s > 86400)
                return fail(QStringLiteral("--seconds needs a number of seconds from 0 to 86400, not \"%1\"").arg(value));
            o.seconds = s;
            ++i;
        } else if (arg == QLatin1String("-d")) {
            const QString error = closeGroup();
            if (!error.isEmpty())
                return fail(error);
            if (!hasValue || !isValidSerial(value))
                return fail(QStringLiteral("-d needs a serial number of letters, digits, '-' or '_', not \"%1\"").arg(value));
            VTNTuioTarget target;
            target.serial = value;
            o.targets.append(target);
            // seen holds the options given to the current group only, so each new -d starts it
            // empty.
            seen.clear();
            ++i;
        } else if (arg == QLatin1String("-tctlrc") || arg == QLatin1String("-tuiodo") || arg == QLatin1String("-tuioor")
                   || arg == QLatin1String("-tuio")) {
            if (o.targets.isEmpty())
                return fail(QStringLiteral("%1 comes after -d SERIAL").arg(arg));
            if (!hasValue)
                return fail(needsValue(QStringLiteral("a value")));
            if (seen.contains(arg))
                return fail(QStringLiteral("%1 given twice for -d %2").arg(arg, o.targets.last().serial));
            seen.append(arg);
            VTNTuioTarget& t = o.targets.last();
            if (arg == QLatin1String("-tctlrc")) {
                if (value != QLatin1String("0") && value != QLatin1String("1"))
                    return fail(QStringLiteral("-tctlrc needs 0 or 1, not \"%1\"").arg(value));
                t.touchCalibration = value == QLatin1String("1");
            } else if (arg == QLatin1String("-tuiodo")) {
                const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                bool okScreen = false, okOrient = false;
                // Exactly two space-separated numbers: "1 3" gives screen 1, orientation 3; "1" or
                // "1 2 3" fail, while extra spaces between the two are skipped.
                const int screen = parts.size() == 2 ? parts.at(0).toInt(&okScreen) : -1;
                const int orient = parts.size() == 2 ? parts.at(1).toInt(&okOrient) : -1;
                if (!okScreen || !okOrient || screen < 0 || screen > 63 || orient < 0 || orient > 3)
                    return fail(QStringLiteral("-tuiodo needs \"SCREEN ORIENTATION\" (a screen number and 0 to 3), not \"%1\"")
                                    .arg(value));
                t.screen = screen;
                t.orientation = orient;
            } else if (arg == QLatin1String("-tuioor")) {
                if (value != QLatin1String("0") && value != QLatin1String("1") && value != QLatin1String("2"))
                    return fail(QStringLiteral("-tuioor needs 0, 1 or 2, not \"%1\"").arg(value));
                t.objectSpec = value.toInt();
            } else {
                QString host, port;
                if (!splitEndpoint(value, host, port))
                    return fail(QStringLiteral("-tuio needs HOST:PORT, not \"%1\"").arg(value));
                if (!isValidHost(host))
                    return fail(QStringLiteral("-tuio: \"%1\" is no host name or address").arg(host));
                t.port = parsePort(port);
                if (!t.port)
                    return fail(QStringLiteral("-tuio: the port must be a number from 1 to 65535, not \"%1\"").arg(port));
                t.host = host;
            }
            ++i;
        } else {
            // Any argument not recognised above ends parsing at once.
            return fail(QStringLiteral("unknown argument \"%1\"").arg(arg));
        }
    }
    // The last group has no following -d to close it, so it is checked here.
    const QString error = closeGroup();
    if (!error.isEmpty())
        return fail(error);
    if (o.targets.isEmpty())
        return fail(QStringLiteral("no client: give at least one group -d SERIAL ... -tuio HOST:PORT"));
    return result;
}
