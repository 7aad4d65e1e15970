/*
 * Keeps user-given controller names in the application's default settings store, one group per
 * serial number. Reads go to the store on each call. Each stored change bumps a revision counter,
 * so QML bindings that read it re-evaluate. provider hands the engine a single shared object.
 */
#include "vtndevicelabels.h"

#include <QSettings>

VTNDeviceLabels::VTNDeviceLabels(QObject* parent)
    : QObject(parent)
{
}

QString VTNDeviceLabels::group(const QString& serialNumber)
{
    return QStringLiteral("label-") + serialNumber;
}

QString VTNDeviceLabels::label(const QString& serialNumber) const
{
    if (serialNumber.isEmpty())
        return QString();
    return QSettings().value(group(serialNumber) + QStringLiteral("/label")).toString();
}

void VTNDeviceLabels::setLabel(const QString& serialNumber, const QString& label)
{
    if (serialNumber.isEmpty())
        return;
    const QString text = label.trimmed();
    // An empty serial does nothing, and an unchanged trimmed text emits nothing, so the revision
    // moves only on real changes. An empty text removes the whole group, not just its key.
    if (text == this->label(serialNumber))
        return;
    QSettings settings;
    if (text.isEmpty())
        settings.remove(group(serialNumber));
    else
        settings.setValue(group(serialNumber) + QStringLiteral("/label"), text);
    ++m_revision;
    emit labelsChanged();
}

bool VTNDeviceLabels::isShown(const QString& label)
{
    return !label.isEmpty() && label != QLatin1String("Unassigned");
}

QObject* VTNDeviceLabels::provider(QQmlEngine*, QJSEngine*)
{
    return new VTNDeviceLabels;
}
