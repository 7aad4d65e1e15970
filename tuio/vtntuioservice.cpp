/*
 * Runs the TUIO bridge inside the process. start groups targets by controller serial
 * (case-insensitive) and checks that the clients of one controller agree on calibration and marker
 * generation. It opens a sender per client, attaches the controllers already present and waits for
 * the rest through the manager's deviceInserted signal. Attaching sets the controller's marker
 * recognition and "tctlrc", makes a frame builder per client, and routes every touch report
 * through received, which builds and sends one frame per client. Removal detaches and sends an
 * empty frame; stop restores what attach changed and drops all controllers, and start always stops
 * first.
 */
#include "vtntuioservice.h"

#include "vtnclock.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicemanager.h"
#include "vtnproducts.h"
#include "vtntouchentity.h"
#include "vtntuioframe.h"
#include "vtntuiosender.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTuio, "vtn.tuio")

struct VTNTuioService::Client
{
    VTNTuioTarget target;
    // Kept when the controller goes away, so its sessions keep counting up when it returns.
    std::unique_ptr<VTNTuioFrameBuilder> builder; // made when the controller is first found
    std::unique_ptr<VTNTuioSender> sender;
};

struct VTNTuioService::Controller
{
    QString serial;                // as the clients name it
    QPointer<VTNDeviceHID> device; // null while the controller is away
    std::vector<Client> clients;
    // The recognition state read from the device at attach, written back at stop.
    bool recognitionWas = false;
    int specWas = 2;
    // "tctlrc" was switched on by us and is switched off again at stop.
    bool calibrationSwitched = false;
    QMetaObject::Connection touches;
    QMetaObject::Connection removed;
};

VTNTuioService::VTNTuioService(VTNDeviceManager& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
}

VTNTuioService::~VTNTuioService()
{
    // Destroying the service runs stop, so the devices get their recognition and "tctlrc" settings
    // back.
    stop();
}

QString VTNTuioService::start(const QList<VTNTuioTarget>& targets)
{
    // An earlier run is ended before the new targets are checked, so a failed start leaves nothing
    // served.
    stop();
    std::vector<std::unique_ptr<Controller>> controllers;
    for (const VTNTuioTarget& target : targets) {
        Controller* controller = nullptr;
        for (auto& c : controllers) {
            if (c->serial.compare(target.serial, Qt::CaseInsensitive) == 0)
                controller = c.get();
        }
        if (!controller) {
            controllers.push_back(std::make_unique<Controller>());
            controller = controllers.back().get();
            controller->serial = target.serial;
        }
        for (const Client& other : controller->clients) {
            // Each client is compared with the earlier clients of the same controller: a
            // generation-1 client next to a generation-2 one fails, while a client with generation
            // 0 fits beside either.
            if (other.target.touchCalibration != target.touchCalibration)
                return QStringLiteral("Two clients of controller %1 ask for calibrated and for uncalibrated touches; "
                                      "a controller reports one kind at a time.")
                    .arg(target.serial);
            if (other.target.objectSpec && target.objectSpec && other.target.objectSpec != target.objectSpec)
                return QStringLiteral("Two clients of controller %1 ask for markers of generations %2 and %3; "
                                      "a controller recognises one generation at a time.")
                    .arg(target.serial)
                    .arg(other.target.objectSpec)
                    .arg(target.objectSpec);
        }
        // Any error returns before m_controllers is set, so the controllers and senders prepared
        // so far are discarded.
        Client client;
        client.target = target;
        client.sender = std::make_unique<VTNTuioSender>(target.host, target.port,
                                                        QStringLiteral("vortane-lintra@%1").arg(target.serial));
        if (!client.sender->isValid())
            return QStringLiteral("Cannot send to %1:%2.").arg(target.host).arg(target.port);
        controller->clients.push_back(std::move(client));
    }

    // Everything checked: serve the controllers there are, wait for the others.
    m_controllers = std::move(controllers);
    m_inserted = connect(&m_manager, &VTNDeviceManager::deviceInserted, this, [this](VTNDevice* device) {
        // Only controllers without a device are attached, so a second insertion of a served
        // controller changes nothing; a non-HID device casts to null and attach ignores it.
        for (auto& c : m_controllers) {
            if (!c->device && device->serialNumber().compare(c->serial, Qt::CaseInsensitive) == 0)
                attach(*c, qobject_cast<VTNDeviceHID*>(device));
        }
    });
    for (auto& c : m_controllers) {
        VTNDeviceHID* found = nullptr;
        for (VTNDevice* d : m_manager.devices()) {
            if (d->serialNumber().compare(c->serial, Qt::CaseInsensitive) == 0)
                found = qobject_cast<VTNDeviceHID*>(d);
        }
        if (found)
            attach(*c, found);
        else
            emit waiting(c->serial);
    }
    return QString();
}

QStringList VTNTuioService::waitingFor() const
{
    QStringList out;
    for (const auto& c : m_controllers) {
        if (!c->device)
            out.append(c->serial);
    }
    return out;
}

void VTNTuioService::attach(Controller& c, VTNDeviceHID* device)
{
    // A controller in its firmware loader comes back as a new device.
    if (!device || device->mode() != VTNDevice::Hid)
        return;
    c.device = device;
    // The highest generation asked for wins; since start refuses two different nonzero ones, this
    // is the one nonzero value, e.g. 0 and 2 give 2.
    int spec = 0;
    for (const Client& client : c.clients)
        spec = qMax(spec, client.target.objectSpec);
    c.recognitionWas = device->objectRecognitionEnabled();
    c.specWas = device->objectRecognitionSpec();
    if (spec) {
        device->setObjectRecognitionSpec(spec);
        device->setObjectRecognitionEnabled(true);
        // Read back: when the device does not take recognition, the old generation is restored and
        // only fingers are reported, though clients that asked for markers still send /tuio/2Dobj
        // bundles.
        if (!device->objectRecognitionEnabled()) {
            qCWarning(lcTuio) << "controller" << device->serialNumber() << "recognises no markers; sending fingers only";
            device->setObjectRecognitionSpec(c.specWas);
        }
    } else {
        device->setObjectRecognitionEnabled(false);
    }
    // start made every client of a controller agree on touchCalibration, so the first client
    // speaks for all.
    setTouchCalibration(c, c.clients.front().target.touchCalibration);
    // An unknown product gives an invalid QSize, which the frame builder turns into 1×1.
    const VTNProductInfo* product = VTNProducts::find(device->productID());
    for (Client& client : c.clients) {
        // Session ids go on growing when a controller comes back.
        if (!client.builder)
            client.builder = std::make_unique<VTNTuioFrameBuilder>(product ? product->hidReportFrameSize : QSize(),
                                                                   client.target.orientation);
    }
    // Each Controller sits behind a unique_ptr, so this address stays valid as m_controllers
    // changes; lost and stop cut these connections before the controller is dropped.
    Controller* raw = &c;
    c.touches = connect(device, &VTNDeviceHID::touchesReceived, this,
                        [this, raw](const QList<VTNTouchEntity*>& entities) { received(*raw, entities); });
    c.removed = connect(device, &VTNDevice::deviceRemoved, this, [this, raw] { lost(*raw); });
    device->startCaptureTouches();
    emit attached(c.serial);
}

void VTNTuioService::lost(Controller& c)
{
    disconnect(c.touches);
    disconnect(c.removed);
    if (c.device)
        c.device->stopCaptureTouches();
    // Clearing the device first stamps the empty report with time 0; the empty frame sends empty
    // alive lists, so the clients drop every session of this controller.
    c.device = nullptr;
    // The clients learn that its touches are gone; it is waited for again.
    received(c, {});
    emit waiting(c.serial);
}

void VTNTuioService::stop()
{
    disconnect(m_inserted);
    for (auto& c : m_controllers) {
        disconnect(c->touches);
        disconnect(c->removed);
        if (c->device) {
            c->device->stopCaptureTouches();
            // The generation is restored before recognition is switched back, mirroring the order
            // used at attach.
            c->device->setObjectRecognitionSpec(c->specWas);
            c->device->setObjectRecognitionEnabled(c->recognitionWas);
            if (c->calibrationSwitched) {
                QString reply;
                // "tctlrc" goes back to 0 whenever a client asked for calibrated touches, even if
                // the controller was already at 1; the reply is not checked.
                c->device->d_func()->exchange(QStringLiteral("tctlrc"), QStringLiteral("0"), true, nullptr, &reply);
            }
        }
    }
    m_controllers.clear();
}

void VTNTuioService::setTouchCalibration(Controller& controller, bool calibrated)
{
    // With "tctlrc" 1 the controller puts its screen calibration into the
    // touch report too, so that positions match the screen as the system's
    // own touches do; with 0 the report carries sensor positions, which is
    // what everything else (the calibration first of all) reads. So 1 is
    // only ever on while a bridge runs: switched off again at stop, whatever
    // a bridge that died before may have left.
    VTNDeviceHIDPrivate* d = controller.device->d_func();
    const QString wanted = calibrated ? QStringLiteral("1") : QStringLiteral("0");
    QString was;
    // Read first with an empty value; a failed exchange or an answer other than "0" or "1" leaves
    // the setting and calibrationSwitched untouched.
    if (!d->exchange(QStringLiteral("tctlrc"), QString(), true, nullptr, &was)
        || (was != QLatin1String("0") && was != QLatin1String("1"))) {
        qCWarning(lcTuio) << "controller" << controller.device->serialNumber()
                          << "does not tell whether its touch report is calibrated:" << was;
        return;
    }
    // Set before the comparison, so a controller already at 1 is still switched back to 0 at stop.
    controller.calibrationSwitched = calibrated;
    if (was == wanted)
        return;
    // A failed write, a failed read-back or a different answer only logs a warning;
    // calibrationSwitched stays set, so stop still writes 0.
    QString reply;
    // Written, then read back: the controller's answer is what counts.
    if (d->exchange(QStringLiteral("tctlrc"), wanted, true, nullptr, &reply)
        && d->exchange(QStringLiteral("tctlrc"), QString(), true, nullptr, &reply) && reply == wanted)
        return;
    qCWarning(lcTuio) << "controller" << controller.device->serialNumber() << "refused \"tctlrc\"" << wanted << ":"
                      << reply;
}

void VTNTuioService::received(Controller& controller, const QList<VTNTouchEntity*>& entities)
{
    // Frames are timed by the device's own monotonic clock; a detached controller gives 0.
    const qint64 now = controller.device ? controller.device->d_func()->clock()->monotonicMsecs() : 0;
    for (Client& client : controller.clients) {
        // A client has no builder until its controller has been attached once.
        if (!client.builder)
            continue;
        const VTNTuioFrame frame = client.builder->build(entities, now);
        if (!client.sender->send(frame, client.target.objectSpec != 0))
            qCDebug(lcTuio) << "sending to" << client.target.host << client.target.port << "failed:"
                            << client.sender->lastError();
        // Counts every frame built, whether or not it could be sent.
        ++m_frames;
    }
}
