#pragma once

#include "vtntuiooptions.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class VTNDeviceHID;
class VTNDeviceManager;
class VTNTouchEntity;
class VTNTuioFrameBuilder;
class VTNTuioSender;

// The bridge: captures the touches of every client's controller through
// the tracker and sends them to that client as TUIO. A controller that is
// not there (unplugged, restarting, in its firmware loader) is waited for:
// the others are served meanwhile, and its clients are told that its
// touches are gone when it leaves. Several clients may
// name the same controller; each is served with its own session ids and
// frame numbers. Clients of one controller that ask for different marker
// generations, or one for calibrated and one for sensor positions
// ("-tctlrc"), cannot be served together and are refused at start.
// Marker recognition is put back as found at stop; the calibration of the
// touch report is switched off again (it is on only while a bridge runs).
class VTNTuioService : public QObject
{
    Q_OBJECT

public:
    explicit VTNTuioService(VTNDeviceManager& manager, QObject* parent = nullptr);
    ~VTNTuioService() override;

    // Empty when every client is served or waits for its controller;
    // otherwise the reason, with nothing started.
    QString start(const QList<VTNTuioTarget>& targets);
    void stop();

    int framesSent() const { return m_frames; }
    // Serial numbers of the controllers waited for.
    QStringList waitingFor() const;

signals:
    void attached(const QString& serial);
    void waiting(const QString& serial);

private:
    struct Client;
    struct Controller;
    void attach(Controller& controller, VTNDeviceHID* device);
    void lost(Controller& controller);
    void setTouchCalibration(Controller& controller, bool calibrated);
    void received(Controller& controller, const QList<VTNTouchEntity*>& entities);

    VTNDeviceManager& m_manager;
    std::vector<std::unique_ptr<Controller>> m_controllers;
    QMetaObject::Connection m_inserted;
    int m_frames = 0;
};
