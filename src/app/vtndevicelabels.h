#pragma once

#include <QObject>
#include <QString>

class QJSEngine;
class QQmlEngine;

// The names users give their controllers, kept per serial number in the
// settings store (group "label-" + serial, key "label"). One object per
// engine, so that the device list sees a label as soon as the product
// information view changes it.
class VTNDeviceLabels : public QObject
{
    Q_OBJECT
    // Changes with every stored label; bindings read it to re-evaluate.
    Q_PROPERTY(int revision READ revision NOTIFY labelsChanged)

public:
    explicit VTNDeviceLabels(QObject* parent = nullptr);

    int revision() const { return m_revision; }

    static QString group(const QString& serialNumber);

    Q_INVOKABLE QString label(const QString& serialNumber) const;
    // An empty text removes the label. The text is stored trimmed.
    Q_INVOKABLE void setLabel(const QString& serialNumber, const QString& label);
    // Whether the device list shows a label: not empty and not "Unassigned".
    Q_INVOKABLE static bool isShown(const QString& label);

    static QObject* provider(QQmlEngine* engine, QJSEngine* scriptEngine);

signals:
    void labelsChanged();

private:
    int m_revision = 0;
};
