/*
 * Streams the touch reports of one HID controller as text lines until a report count, removal,
 * silence or stop ends the stream. start saves the device's object-recognition settings, applies
 * the ones asked for, connects to the device and arms a silence timer on the device's clock.
 * received prints each entity and re-arms the timer. finish is the only place that leaves Running:
 * it restores the settings and emits finished once. run wraps this in an event loop and maps the
 * End to an exit code.
 */
#include "vtntouchstream.h"

#include "vtncli.h"
#include "vtnclicontroller.h"
#include "vtnclock.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtndevicehid_p.h"
#include "vtntouchentity.h"
#include "vtntouchmarkers.h"

#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <QtMath>

VTNTouchStream::VTNTouchStream(VTNDeviceHID* device, QTextStream& out, int count, QObject* parent)
    : QObject(parent)
    , m_device(device)
    , m_out(out)
    , m_count(count)
{
}

VTNTouchStream::~VTNTouchStream()
{
    // Stopping a running stream here restores the device's recognition settings.
    stop();
}

bool VTNTouchStream::start(bool objects, int generation)
{
    if (!m_device)
        return false;
    // Saved before any change so finish can put them back.
    m_recognitionWas = m_device->objectRecognitionEnabled();
    m_specWas = m_device->objectRecognitionSpec();
    if (objects) {
        // The recognition process of each generation: V1 or V2.
        m_device->setObjectRecognitionSpec(generation == 1 ? 1 : 2);
        m_device->setObjectRecognitionEnabled(true);
        // Reading the flag back shows whether the enable took; if not, the spec is put back and
        // nothing is connected or started.
        if (!m_device->objectRecognitionEnabled()) { // the product has no marker recognition
            m_device->setObjectRecognitionSpec(m_specWas);
            return false;
        }
    } else {
        m_device->setObjectRecognitionEnabled(false);
    }
    connect(m_device, &VTNDeviceHID::touchesReceived, this, &VTNTouchStream::received);
    connect(m_device, &QObject::destroyed, this, [this] { finish(End::Removed); });
    connect(m_device, &VTNDevice::deviceRemoved, this, [this] { finish(End::Removed); });
    // The timer comes from the device's clock, so silence is measured on the same clock as the
    // device.
    m_silence = m_device->d_func()->clock()->createTimer();
    m_silence->setCallback([this] { finish(End::Silent); });
    m_silence->start(kSilenceMs);
    m_end = End::Running;
    m_device->startCaptureTouches();
    return true;
}

void VTNTouchStream::stop()
{
    if (m_end == End::Running)
        finish(End::Stopped);
}

void VTNTouchStream::finish(End end)
{
    // Makes finish run once: a later silence, removal or stop after the count was reached does
    // nothing, and finished is emitted a single time.
    if (m_end != End::Running)
        return;
    m_end = end;
    if (m_silence)
        m_silence->stop();
    // The device may already be gone, since m_device is a QPointer; then only the end and the
    // signal remain.
    if (m_device) {
        // Disconnecting first means no more reports or removal signals arrive during the restore.
        disconnect(m_device, nullptr, this, nullptr);
        m_device->stopCaptureTouches();
        m_device->setObjectRecognitionSpec(m_specWas);
        m_device->setObjectRecognitionEnabled(m_recognitionWas);
    }
    emit finished();
}

void VTNTouchStream::received(const QList<VTNTouchEntity*>& entities)
{
    if (m_end != End::Running)
        return;
    for (const VTNTouchEntity* entity : entities)
        m_out << describe(entity) << '\n';
    m_out.flush();
    // Each report restarts the silence window of kSilenceMs.
    m_silence->start(kSilenceMs);
    // Counting starts at 1, so a count of 3 ends after the third report, while a negative count or
    // 0 never matches.
    if (++m_reports == m_count)
        finish(End::Count);
}

QString VTNTouchStream::markerKind(const VTNTouchEntity* entity)
{
    // The specific classes are tested before VTNTouchQuadBase, which then catches every other
    // quad.
    if (dynamic_cast<const VTNTouchTriangleV1*>(entity))
        return QStringLiteral("triangle-v1");
    if (dynamic_cast<const VTNTouchTriangleV2*>(entity))
        return QStringLiteral("triangle-v2");
    if (dynamic_cast<const VTNTouchQuadV1*>(entity))
        return QStringLiteral("quad-v1");
    if (dynamic_cast<const VTNTouchQuadBase*>(entity))
        return QStringLiteral("quad-v2"); // centre and opposite quads
    // Empty for pointers and for any other entity type.
    return QString();
}

int VTNTouchStream::markerSpec(const VTNTouchEntity* entity)
{
    if (const auto* triangle = dynamic_cast<const VTNTouchTriangleBase*>(entity))
        return triangle->triangleType();
    if (const auto* quad = dynamic_cast<const VTNTouchQuadBase*>(entity))
        return quad->quadType();
    return 0;
}

QString VTNTouchStream::describe(const VTNTouchEntity* entity)
{
    const QPoint p = entity->position();
    // The rotation arrives in radians and is printed in degrees with one decimal, e.g. pi/4 gives
    // "45.0".
    QString line = QStringLiteral("%1 %2 x=%3 y=%4 pressure=%5")
                       .arg(entity->identifier())
                       .arg(entity->isPointer() ? QStringLiteral("pointer") : QStringLiteral("marker"))
                       .arg(p.x())
                       .arg(p.y())
                       .arg(entity->pressure());
    if (!entity->isPointer()) {
        line += QStringLiteral(" kind=%1 spec=%2 rotation=%3")
                    .arg(markerKind(entity))
                    .arg(markerSpec(entity))
                    .arg(qRadiansToDegrees(double(entity->rotation())), 0, 'f', 1);
    }
    return line;
}

int VTNTouchStream::run(VTNDeviceManager& manager, const QString& serial, bool objects, int generation, int count,
                        int seconds, QTextStream& out, QTextStream& err)
{
    VTNDeviceHID* device = VTNCliController::findHid(manager, serial, err, QStringLiteral(" and reports no touches"));
    if (!device)
        return VTNCli::Failure;
    VTNTouchStream stream(device, out, count);
    if (!stream.start(objects, generation)) {
        err << "Controller " << device->serialNumber() << " (" << device->productSTR()
            << ") recognises no marker objects.\n";
        return VTNCli::Failure;
    }
    QEventLoop loop;
    QObject::connect(&stream, &VTNTouchStream::finished, &loop, &QEventLoop::quit);
    // A negative value sets no timer; 0 stops the stream at the first turn of the loop.
    if (seconds >= 0)
        QTimer::singleShot(seconds * 1000, &stream, &VTNTouchStream::stop);
    // The stream may already have ended before the loop starts, in which case the loop is skipped.
    if (stream.end() == End::Running)
        loop.exec();
    switch (stream.end()) {
    case End::Removed:
        err << "Controller " << serial << " was removed.\n";
        return VTNCli::Failure;
    case End::Silent:
        err << "Controller " << serial << " sent no touch report for " << kSilenceMs / 1000 << " seconds.\n";
        return VTNCli::Failure;
    // Running, Count and Stopped are all counted as success.
    case End::Running:
    case End::Count:
    case End::Stopped:
        break;
    }
    return VTNCli::Ok;
}
