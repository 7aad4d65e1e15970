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
// the tracker and sends them to that client as TUIO. Several clients may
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

    // Empty when every client is served; otherwise the reason, with nothing
    // started.
    QString start(const QList<VTNTuioTarget>& targets);
    void stop();

    int framesSent() const { return m_frames; }

signals:
    // A controller went away; the bridge cannot go on.
    void failed(const QString& message);

private:
    struct Client;
    struct Controller;
    void setTouchCalibration(Controller& controller, bool calibrated);
    void received(Controller& controller, const QList<VTNTouchEntity*>& entities);

    VTNDeviceManager& m_manager;
    std::vector<std::unique_ptr<Controller>> m_controllers;
    int m_frames = 0;
};
