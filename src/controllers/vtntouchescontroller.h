#pragma once

#include "vtndevicecontroller.h"

#include <QList>
#include <QSize>

class VTNTouchEntity;
class VTNTouchPoint;
class VTNTouchesControllerPrivate;

// The live touches of the selected controller: switches its touch capture
// on and off and turns the tracker's entities into long-lived touch points
// with stable colours. Only the device the controller was loaded for is
// polled; selecting another device stops that poll first.
class VTNTouchesController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(QList<VTNTouchPoint*> touches READ touches NOTIFY touchesChanged)
    Q_PROPERTY(bool capture READ capture WRITE setCapture NOTIFY captureChanged)
    Q_PROPERTY(bool oR READ oR WRITE setOR NOTIFY oRChanged)
    Q_PROPERTY(OrSpecType oRSpec READ oRSpec WRITE setORSepc NOTIFY oRSpecChanged)
    Q_PROPERTY(bool hasOR READ hasOR NOTIFY hasORChanged)
    Q_PROPERTY(bool enable READ isEnable WRITE setEnable NOTIFY enableChanged)
    Q_PROPERTY(int dmode READ dmode WRITE setDmode NOTIFY dmodeChanged)
    // The sensor's cells and the coordinate range of its touch reports (0x0
    // without a known product).
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY boundsChanged)
    Q_PROPERTY(QSize bounds READ bounds NOTIFY boundsChanged)

public:
    enum OrSpecType { Undefined = 0, Spec1 = 1, Spec2 = 2 };
    Q_ENUM(OrSpecType)

    explicit VTNTouchesController(QObject* parent = nullptr);
    ~VTNTouchesController() override;

    QList<VTNTouchPoint*> touches() const;
    bool capture() const;
    void setCapture(bool capture);
    bool oR() const;
    void setOR(bool on);
    OrSpecType oRSpec() const;
    void setORSepc(OrSpecType spec);
    bool hasOR() const;
    bool isEnable() const;
    void setEnable(bool enable);
    // Read when the controller loads; 0 mouse, 2 multi-touch.
    int dmode() const;
    void setDmode(int mode);
    QSize frameSize() const;
    QSize bounds() const;
    // The hue the next new touch point gets.
    int nextHue() const;

    Q_INVOKABLE bool deviceHasOR(VTNDevice* device) const;
    Q_INVOKABLE static bool serialHasOR(const QString& serialNumber);

signals:
    void touchesChanged(QList<VTNTouchPoint*> touches);
    void captureChanged();
    void oRChanged();
    void oRSpecChanged(VTNTouchesController::OrSpecType spec);
    void hasORChanged();
    void enableChanged();
    void dmodeChanged(int mode);
    void boundsChanged();

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private slots:
    void updateTouches(QList<VTNTouchEntity*> entities);

private:
    void clear();
    void applyCapture();
    void stopCapture();
    void applyRecognition();
    VTNTouchesControllerPrivate* d();
    const VTNTouchesControllerPrivate* d() const;
};
