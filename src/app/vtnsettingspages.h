#pragma once

#include "vtndevice.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QJSEngine;
class QQmlEngine;

// Which settings page the settings panel shows for a controller, and the
// file name the settings-file view proposes.
//
// Pages are QML files "qrc:/settings/SettingsXXXX.qml". A controller whose
// serial number starts with "0000" (not yet personalised) is looked up by
// product: "SettingsHHxx" with HH its HID product ID in hex. Any other is
// looked up by the first four characters of its serial ("Settings0C10"),
// then by the first three and an "x" ("Settings0C1x"). When nothing fits,
// "Settings0000" says that the product is not compatible.
//
// Only eight files are full pages; every other page file instantiates the
// full page that fullPage() names.
class VTNSettingsPages : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString notCompatible READ notCompatiblePage CONSTANT)

public:
    using Exists = std::function<bool(const QString& url)>;

    explicit VTNSettingsPages(QObject* parent = nullptr);

    static QString notCompatiblePage();
    // "qrc:/settings/" + name + ".qml".
    static QString pageUrl(const QString& name);

    // The pages to try in order, the not-compatible page last. Empty for a
    // controller in neither HID nor DFU mode.
    static QStringList candidates(const QString& serialNumber, int productId, VTNDevice::Mode mode);
    // The first candidate that exists (in the resources unless told
    // otherwise); empty when candidates() is.
    static QString page(const QString& serialNumber, int productId, VTNDevice::Mode mode, const Exists& exists = {});

    // The full page a page file stands for ("Settings0C10" -> "Settings0C00";
    // a full page stands for itself); empty for a name that is not a page.
    static QString fullPage(const QString& name);
    // Every page file name but the not-compatible page, full pages first.
    static QStringList pageNames();
    static QStringList fullPageNames();

    // "vtn_" + product (first blank -> "_") + "_" + serial + "_" + firmware
    // (first two "." -> "-") + "_" + dateTime + "_settings".
    static QString settingsFileName(const QString& product, const QString& serialNumber, const QString& firmware,
                                    const QString& dateTime);

    // For the documents.
    Q_INVOKABLE QStringList candidatesFor(VTNDevice* device) const;
    Q_INVOKABLE QString pageFor(VTNDevice* device) const;
    Q_INVOKABLE QString pageNameOf(const QString& url) const;
    Q_INVOKABLE QString proposedFileName(VTNDevice* device, const QString& dateTime) const;
    Q_INVOKABLE QStringList allPages() const { return pageNames(); }
    Q_INVOKABLE QString fullPageOf(const QString& name) const { return fullPage(name); }

    static QObject* provider(QQmlEngine* engine, QJSEngine* scriptEngine);
};
