/*
 * Maps a controller to the QML settings page it should show, and page file names to the full page
 * they stand for. candidates() builds an ordered list of page URLs from the serial number, product
 * ID and mode, and page() walks that list and returns the first URL that exists. Existence is
 * checked by a caller's callback when one is given, otherwise in the Qt resources. One static
 * table groups page names under their full page, and fullPage(), fullPageNames() and pageNames()
 * all read from it. The Q_INVOKABLE members take a device pointer, answer empty for null and
 * forward to the static functions.
 */
#include "vtnsettingspages.h"

#include <QFile>
#include <QUrl>

namespace {

// Every page URL is this prefix, a page name and ".qml"; resourceExists() relies on the "qrc:"
// scheme to find the resource path.
const char* const kPrefix = "qrc:/settings/";
// The last candidate of every non-empty list.
const char* const kNotCompatible = "Settings0000";

// fullPage() returns the first group that lists a name, so each name should appear in one group
// only.
struct PageGroup
{
    const char* full;
    QStringList shortPages;
};

// Full pages and the page files that show them.
const QList<PageGroup>& pageGroups()
{
    // Built once on first use; its order sets the order of fullPageNames() and pageNames().
    static const QList<PageGroup> groups{
        {"Settings0200", {"Settings0201", "Settings0202", "Settings020x", "Settings0210", "Settings0211", "Settings021x"}},
        {"Settings0220", {"Settings0221", "Settings0222", "Settings022x", "Settings02xx"}},
        {"Settings0400", {"Settings040x", "Settings0410", "Settings041x"}},
        {"Settings0420", {"Settings0421", "Settings042x", "Settings0430", "Settings043x", "Settings04xx"}},
        {"Settings0600", {"Settings060x", "Settings0610", "Settings061x", "Settings06xx"}},
        {"Settings0800", {"Settings080x", "Settings0811", "Settings081x", "Settings08xx"}},
        {"Settings0C00",
         {"Settings0C0x", "Settings0C10", "Settings0C11", "Settings0C1x", "Settings0C20", "Settings0C2x", "Settings0Cxx"}},
        {"Settings2000", {"Settings2010", "Settings2020", "Settings202x", "Settings20xx"}},
    };
    return groups;
}

// Example: "qrc:/settings/Settings0C10.qml" has the path "/settings/Settings0C10.qml" and is
// checked as ":/settings/Settings0C10.qml".
bool resourceExists(const QString& url)
{
    // "qrc:/x" is the resource ":/x".
    return QFile::exists(QLatin1Char(':') + QUrl(url).path());
}

} // namespace

VTNSettingsPages::VTNSettingsPages(QObject* parent)
    : QObject(parent)
{
}

QString VTNSettingsPages::notCompatiblePage()
{
    return pageUrl(QLatin1String(kNotCompatible));
}

QString VTNSettingsPages::pageUrl(const QString& name)
{
    return QLatin1String(kPrefix) + name + QStringLiteral(".qml");
}

QStringList VTNSettingsPages::candidates(const QString& serialNumber, int productId, VTNDevice::Mode mode)
{
    // Any other mode gives no candidates, so page() returns an empty string rather than the
    // not-compatible page.
    if (mode != VTNDevice::Hid && mode != VTNDevice::Dfu)
        return {};
    QStringList pages;
    const QString head = serialNumber.left(4);
    if (head == QLatin1String("0000")) {
        // In its loader a controller reports the HID product ID + 1.
        const int hidProduct = mode == VTNDevice::Dfu ? productId - 1 : productId;
        // Example: a loader reporting product 0x13 gives 0x12 and the page "Settings12xx", and
        // product 5 is padded to "05". A value above 0xFF keeps all its digits, because
        // rightJustified() does not cut.
        const QString hex = QString::number(hidProduct, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        pages << pageUrl(QStringLiteral("Settings") + hex + QStringLiteral("xx"));
    } else {
        pages << pageUrl(QStringLiteral("Settings") + head);
    }
    // Tried second: for the serial "0C10..." this is "Settings0C1x", and for an unpersonalised
    // serial it is "Settings000x". A serial shorter than four characters is used whole.
    pages << pageUrl(QStringLiteral("Settings") + serialNumber.left(3) + QLatin1Char('x'));
    pages << notCompatiblePage();
    return pages;
}

QString VTNSettingsPages::page(const QString& serialNumber, int productId, VTNDevice::Mode mode, const Exists& exists)
{
    const QStringList pages = candidates(serialNumber, productId, mode);
    for (const QString& url : pages) {
        if (exists ? exists(url) : resourceExists(url))
            return url;
    }
    // When no candidate exists, not even the not-compatible page, that page's URL is still
    // returned, so every HID or DFU controller gets a URL.
    return pages.isEmpty() ? QString() : notCompatiblePage();
}

QString VTNSettingsPages::fullPage(const QString& name)
{
    for (const PageGroup& group : pageGroups()) {
        // "Settings0C10" matches the short list of "Settings0C00", while "Settings0000" is in no
        // group and gives an empty string.
        if (name == QLatin1String(group.full) || group.shortPages.contains(name))
            return QLatin1String(group.full);
    }
    return QString();
}

QStringList VTNSettingsPages::fullPageNames()
{
    QStringList names;
    for (const PageGroup& group : pageGroups())
        names << QLatin1String(group.full);
    return names;
}

QStringList VTNSettingsPages::pageNames()
{
    QStringList names = fullPageNames();
    for (const PageGroup& group : pageGroups())
        names << group.shortPages;
    return names;
}

QString VTNSettingsPages::settingsFileName(const QString& product, const QString& serialNumber, const QString& firmware,
                                           const QString& dateTime)
{
    QString productPart = product;
    // Only the first blank is replaced: "Ab Cd Ef" becomes "Ab_Cd Ef".
    const int blank = productPart.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        productPart[blank] = QLatin1Char('_');
    QString firmwarePart = firmware;
    for (int replaced = 0, from = 0; replaced < 2; ++replaced) {
        const int dot = firmwarePart.indexOf(QLatin1Char('.'), from);
        if (dot < 0)
            break;
        firmwarePart[dot] = QLatin1Char('-');
        from = dot + 1;
    }
    return QStringLiteral("vtn_") + productPart + QLatin1Char('_') + serialNumber + QLatin1Char('_') + firmwarePart
           + QLatin1Char('_') + dateTime + QStringLiteral("_settings");
}

QStringList VTNSettingsPages::candidatesFor(VTNDevice* device) const
{
    if (!device)
        return {};
    return candidates(device->serialNumber(), device->productID(), device->mode());
}

QString VTNSettingsPages::pageFor(VTNDevice* device) const
{
    if (!device)
        return QString();
    return page(device->serialNumber(), device->productID(), device->mode());
}

QString VTNSettingsPages::pageNameOf(const QString& url) const
{
    // Example: "qrc:/settings/Settings0C10.qml" gives "Settings0C10"; a name without ".qml" comes
    // back unchanged.
    QString name = QUrl(url).fileName();
    if (name.endsWith(QLatin1String(".qml")))
        name.chop(4);
    return name;
}

QString VTNSettingsPages::proposedFileName(VTNDevice* device, const QString& dateTime) const
{
    if (!device)
        return QString();
    return settingsFileName(device->productSTR(), device->serialNumber(), device->version(), dateTime);
}

QObject* VTNSettingsPages::provider(QQmlEngine*, QJSEngine*)
{
    // Each call creates a new object without a parent.
    return new VTNSettingsPages;
}
