/*
 * Turns a comma-separated list of simulated controllers into controller configs, one per entry,
 * each written as PID[:REVISION][@FIRMWARE[/SETTINGS]]. Each entry starts from
 * VTNSimControllerConfig::forProduct with a running count for its product ID, so repeated IDs are
 * told apart. Revision, firmware and settings then override that default, and the build ID is
 * rebuilt from the resulting serial and firmware. The first bad entry clears every config and
 * leaves an error that names it.
 */
#include "vtnsimulationlist.h"

#include "vtnproducts.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Used only for the error message; it checks the even IDs from 2 to 254.
QString hidProductIds()
{
    QStringList ids;
    for (int id = 2; id <= 0xFF; id += 2) {
        if (VTNProducts::isHidProduct(id))
            ids.append(QString::number(id));
    }
    return ids.join(QLatin1String(", "));
}

} // namespace

bool VTNSimulationList::parseFirmware(const QString& text, quint16* release)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3})\\.(\\d{3})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    // Example: "1.004" gives major 1 and minor 4, packed as release 0x0104 (260). The minor part
    // must have exactly three digits.
    const int major = m.capturedRef(1).toInt();
    const int minor = m.capturedRef(2).toInt();
    // Release 0 stands for "the current firmware" in a config.
    if (major > 127 || minor > 127 || (major == 0 && minor == 0))
        return false;
    *release = quint16(major << 8 | minor);
    return true;
}

bool VTNSimulationList::isSettingsVersion(const QString& text)
{
    // Only the shape is checked: "2.4" and "2.002" both pass.
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,3}\\.\\d{1,3}$"));
    return pattern.match(text).hasMatch();
}

VTNSimulationList::Result VTNSimulationList::parse(const QString& list)
{
    Result result;
    if (list.trimmed().isEmpty()) {
        result.error = QStringLiteral("the simulation list is empty");
        return result;
    }

    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QHash<int, int> ordinals; // entries so far per product
    // Empty parts are kept, so "3,,4" or a trailing comma fails as an empty entry.
    const QStringList entries = list.split(QLatin1Char(','));
    for (int i = 0; i < entries.size(); ++i) {
        const QString entry = entries.at(i).trimmed();
        // Clearing here means a result holds either all the configs or none.
        const auto fail = [&](const QString& why) {
            result.configs.clear();
            result.error = entry.isEmpty() ? QStringLiteral("entry %1 is empty").arg(i + 1)
                                           : QStringLiteral("\"%1\": %2").arg(entry, why);
            return result;
        };
        if (entry.isEmpty())
            return fail(QString());

        // With no '@' or ':', indexOf gives -1, and left(-1) returns the whole string, so head is
        // the entire entry and pidText the entire head.
        const int at = entry.indexOf(QLatin1Char('@'));
        const QString head = entry.left(at).trimmed();
        const int colon = head.indexOf(QLatin1Char(':'));
        const QString pidText = head.left(colon).trimmed();
        // Text that is not all digits becomes 0 and goes through the same product check.
        const int pid = digits.match(pidText).hasMatch() ? pidText.toInt() : 0;
        if (!VTNProducts::isHidProduct(pid))
            return fail(QStringLiteral("unknown product ID (HID product IDs: %1)").arg(hidProductIds()));

        // The first entry of a product gets ordinal 0, the next one 1, and so on.
        VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(pid, ordinals.value(pid));
        ordinals[pid] += 1;
        if (colon >= 0) {
            const QString revision = head.mid(colon + 1).trimmed();
            if (!VTNSimControllerConfig::isRevision(revision))
                return fail(QStringLiteral("bad revision \"%1\" (expected two digits or capital letters such as 20)")
                                .arg(revision));
            // The count was already raised, so subtracting 1 gives this entry's own ordinal again.
            config.serialNumber = VTNSimControllerConfig::makeSerial(pid, ordinals.value(pid) - 1, revision);
            config.build = VTNSimControllerConfig::makeBuild(config.serialNumber, config.firmwareRelease);
        }
        if (at >= 0) {
            const QString versions = entry.mid(at + 1);
            const int slash = versions.indexOf(QLatin1Char('/'));
            const QString firmware = versions.left(slash).trimmed();
            // The parsed release replaces the default from forProduct. After the settings version,
            // the build ID is rebuilt, since it depends on the firmware.
            if (!parseFirmware(firmware, &config.firmwareRelease))
                return fail(QStringLiteral("bad firmware version \"%1\" (expected MAJOR.MINOR such as 1.004, "
                                           "both at most 127, not 0.000)")
                                .arg(firmware));
            if (slash >= 0) {
                const QString settings = versions.mid(slash + 1).trimmed();
                if (!isSettingsVersion(settings))
                    return fail(QStringLiteral("bad settings version \"%1\" (expected a version such as 2.002)")
                                    .arg(settings));
                config.settingsVersion = settings;
            }
            // The build id belongs to the firmware.
            config.build = VTNSimControllerConfig::makeBuild(config.serialNumber, config.firmwareRelease);
        }
        result.configs.append(config);
    }
    return result;
}
