#pragma once

#include <QObject>
#include <QString>

#include <memory>

class VTNDevicePrivate;

// One attached controller. The device manager creates, identifies and owns
// device objects; everybody else holds plain pointers and must drop them on
// deviceRemoved(). The identity is filled before the device is published and
// never changes afterwards: the change signals exist for QML bindings only.
class VTNDevice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serialNumber READ serialNumber NOTIFY serialNumberChanged)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(float versionf READ versionf NOTIFY versionfChanged)
    Q_PROPERTY(QString product READ product NOTIFY productChanged)
    Q_PROPERTY(int productID READ productID NOTIFY productIDChanged)
    Q_PROPERTY(QString productSTR READ productSTR NOTIFY productSTRChanged)
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY isValidChanged)
    Q_PROPERTY(Family family READ family NOTIFY familyChanged)

public:
    enum Mode { None = 0, Hid = 1, Dfu = 2, Bulk = 3 };
    Q_ENUM(Mode)
    enum Family { Kesto = 0, Palvo = 1 };
    Q_ENUM(Family)

    ~VTNDevice() override;

    QString serialNumber() const;
    QString version() const;
    // The firmware version as a number: the text parsed as a float plus
    // 0.0003, so that "1.25" compares safely against a threshold of 1.25.
    float versionf() const;
    QString product() const;
    int productID() const;
    QString productSTR() const;
    Mode mode() const;
    bool isValid() const;
    Family family() const;
    QString path() const;

    VTNDevicePrivate* d_func() { return d_ptr.get(); }
    const VTNDevicePrivate* d_func() const { return d_ptr.get(); }

signals:
    void serialNumberChanged(const QString& serialNumber);
    void versionChanged(const QString& version);
    void versionfChanged(float versionf);
    void productChanged(const QString& product);
    void productIDChanged(int productID);
    void productSTRChanged(const QString& productSTR);
    void modeChanged(VTNDevice::Mode mode);
    void isValidChanged(bool valid);
    void familyChanged(VTNDevice::Family family);
    void deviceRemoved(VTNDevice* device);

protected:
    VTNDevice(VTNDevicePrivate& dd, QObject* parent = nullptr);

    std::unique_ptr<VTNDevicePrivate> d_ptr;

private:
    Q_DISABLE_COPY(VTNDevice)
};
