/*
 * Runs console lines against the bound device. execute() records each line in a bounded history of
 * VTNConsoleCmd entries, handles the local commands (settings upload and download, firmware
 * upload, help) itself, and sends any other name and its arguments to the controller after
 * checking the name length, the byte count, HID mode and the sensor-test lock. Each entry is
 * marked failed if needed, finished, and announced through commandFinished(). A firmware upload
 * answers later: busy and progress are set while it runs, execute() refuses new lines meanwhile,
 * and the done callback finishes the entry. The upload goes through an injected function or, by
 * default, a VTNFirmwareUpdateJob on the device manager.
 */
#include "vtnconsolecontroller.h"

#include "vtnconsolecmd.h"
#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtndevicehidrwprotocol.h"
#include "vtndevicemanager.h"
#include "dfu/vtnfirmwareupdatejob.h"
#include "vtnproductrules.h"
#include "vtnfeatures.h"
#include "vtnfirmwaresettings.h"
#include "vtntextreport.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextStream>

#include <memory>

// The help text is compiled into the controllers library.
static void initConsoleResources()
{
    // Called from the constructor and from localHelp(), so the resource is registered before
    // kHelpResource is opened.
    Q_INIT_RESOURCE(console);
}

namespace {

const QString kHelpResource = QStringLiteral(":/resources/utils/orva_cmd");

// The controller's refusals: "Error! Unknow command!", "Error: device
// blocked", and the simulated firmware's "name: Error! ...".
bool isErrorAnswer(const QString& answer)
{
    // Trimmed and lower-cased first, so "  ERROR: x" counts; the ": error" test catches answers
    // prefixed with a name, such as "name: Error! ...".
    const QString text = answer.trimmed().toLower();
    return text.startsWith(QLatin1String("error")) || text.contains(QLatin1String(": error"));
}

VTNDeviceHID* hidDevice(VTNDevice* device)
{
    // Null unless the device is a VTNDeviceHID currently in Hid mode, so a device in any other
    // mode is treated as not HID.
    auto* hid = qobject_cast<VTNDeviceHID*>(device);
    return hid && hid->mode() == VTNDevice::Hid ? hid : nullptr;
}

std::unique_ptr<VTNFirmwareSettings> settingsFeature(VTNDeviceHID* device)
{
    VTNFeatures::registerAll();
    std::unique_ptr<VTNDeviceHIDRWProtocol> feature(
        VTNDeviceHIDRWProtocol::factory(QStringLiteral("VTNFirmwareSettings"), device));
    // The unique_ptr owns the factory's result, so a feature of another class is deleted on
    // return; a match is released and wrapped again with the derived type.
    if (!qobject_cast<VTNFirmwareSettings*>(feature.get()))
        return nullptr;
    return std::unique_ptr<VTNFirmwareSettings>(static_cast<VTNFirmwareSettings*>(feature.release()));
}

} // namespace

class VTNConsoleControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    // Oldest first; the controller deletes entries when they are trimmed, cleared or when it is
    // destroyed.
    QList<VTNConsoleCmd*> history;
    VTNConsoleController::FirmwareUpload firmwareUpload;
    QPointer<VTNDeviceManager> manager;
    // Null lets VTNProductRules::clock() choose one for the device.
    VTNClock* clock = nullptr;
    // True from the start of a firmware upload until its done callback runs; execute() refuses
    // lines while it is set.
    bool busy = false;
    // Upload percent, rounded from the job's fraction.
    int progress = 0;

    static int count(QQmlListProperty<VTNConsoleCmd>* list)
    {
        return static_cast<VTNConsoleControllerPrivate*>(list->data)->history.size();
    }
    static VTNConsoleCmd* at(QQmlListProperty<VTNConsoleCmd>* list, int index)
    {
        // value() yields null for an index out of range instead of failing.
        return static_cast<VTNConsoleControllerPrivate*>(list->data)->history.value(index);
    }
};

VTNConsoleController::VTNConsoleController(QObject* parent)
    : VTNDeviceController(*new VTNConsoleControllerPrivate, parent)
{
    initConsoleResources();
    setMode(VTNDevice::Hid);
}

VTNConsoleController::~VTNConsoleController()
{
    // The entries are created without a parent, so nothing else deletes them.
    qDeleteAll(d()->history);
}

VTNConsoleControllerPrivate* VTNConsoleController::d()
{
    return static_cast<VTNConsoleControllerPrivate*>(d_ptr.get());
}

const VTNConsoleControllerPrivate* VTNConsoleController::d() const
{
    return static_cast<const VTNConsoleControllerPrivate*>(d_ptr.get());
}

QList<VTNConsoleCmd*> VTNConsoleController::history() const
{
    return d()->history;
}

QQmlListProperty<VTNConsoleCmd> VTNConsoleController::qmlCmds()
{
    // The list reads history through the private data at access time, so QML sees trims and clears
    // after cmdsChanged().
    return QQmlListProperty<VTNConsoleCmd>(this, d(), &VTNConsoleControllerPrivate::count,
                                           &VTNConsoleControllerPrivate::at);
}

bool VTNConsoleController::isBusy() const
{
    return d()->busy;
}

int VTNConsoleController::progress() const
{
    return d()->progress;
}

void VTNConsoleController::setFirmwareUpload(FirmwareUpload upload)
{
    d()->firmwareUpload = std::move(upload);
}

void VTNConsoleController::setDeviceManager(VTNDeviceManager* manager)
{
    d()->manager = manager;
}

void VTNConsoleController::setClock(VTNClock* clock)
{
    d()->clock = clock;
}

void VTNConsoleController::runFirmwareUpdate(VTNDevice* device, const QString& path,
                                             std::function<void(int)> progress,
                                             std::function<void(bool, const QString&)> done)
{
    // An injected manager is preferred, then the global instance; with neither, done reports
    // failure at once.
    VTNDeviceManager* manager = d()->manager ? d()->manager.data() : VTNDeviceManager::instance();
    if (!manager) {
        done(false, QStringLiteral("error: firmware upload is not available here"));
        return;
    }
    QString error;
    const QByteArray image = VTNFirmwareUpdateJob::readFile(path, &error);
    // An empty image counts as a read failure, and readFile's reason goes into the answer.
    if (image.isEmpty()) {
        done(false, QStringLiteral("error ") + error + QStringLiteral(", file: ") + path);
        return;
    }
    // The job belongs to the console: a console that goes abandons it.
    auto* job = new VTNFirmwareUpdateJob(*manager, VTNProductRules::clock(d()->clock, device), this);
    connect(job, &VTNFirmwareUpdateJob::progressChanged, this,
            [progress](float value) { progress(int(value * 100.0f + 0.5f)); });
    connect(job, &VTNFirmwareUpdateJob::finished, this, [job, done](bool ok, const QString& message) {
        // deleteLater() because the job is still inside its finished emission when this runs.
        job->deleteLater();
        done(ok, message);
    });
    // A refused start deletes the job at once and reports the failure through done.
    if (!job->start(device->serialNumber(), image)) {
        delete job;
        done(false, QStringLiteral("error: another firmware update is running"));
    }
}

QString VTNConsoleController::localHelp()
{
    initConsoleResources();
    QFile file(kHelpResource);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QList<QPair<QString, QString>> lines;
    int width = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Only lines holding the "<>" marker are kept: the text before it is the syntax, the text
        // after it the description.
        const int marker = line.indexOf(QLatin1String("<>"));
        if (marker < 0)
            continue;
        const QString syntax = line.left(marker).trimmed();
        lines.append({syntax, line.mid(marker + 2).trimmed()});
        // width ends as the longest syntax, used below to align the descriptions.
        width = std::max(width, int(syntax.size()));
    }
    QString help;
    for (const auto& line : qAsConst(lines)) {
        // Padding to width + 3 aligns the descriptions: with width 10, a 4-character syntax gets 9
        // spaces and the longest one gets 3.
        help += QStringLiteral("\n  ") + line.first + QString(width - line.first.size() + 3, QLatin1Char(' '))
                + line.second;
    }
    return help;
}

VTNConsoleCmd* VTNConsoleController::addCmd(const QString& line, const QString& result)
{
    auto* entry = new VTNConsoleCmd(line, device());
    if (!result.isEmpty())
        entry->appendResult(result);
    d()->history.append(entry);
    // Entries beyond kMaxHistory are deleted from the front; a pending upload's done callback
    // holds its entry through a QPointer, so a trimmed entry is simply skipped.
    while (d()->history.size() > kMaxHistory)
        delete d()->history.takeFirst();
    emit cmdsChanged();
    return entry;
}

void VTNConsoleController::clear()
{
    // The list is emptied and cmdsChanged() sent before the deletes, so a reader of the list never
    // meets a deleted entry.
    const QList<VTNConsoleCmd*> entries = d()->history;
    d()->history.clear();
    emit cmdsChanged();
    qDeleteAll(entries);
}

void VTNConsoleController::execute(const QString& line)
{
    // Without a bound device the line is not even recorded.
    if (!device())
        return;
    VTNConsoleCmd* entry = addCmd(line, QString());
    // The line is kept in the history but refused without any traffic to the device.
    if (d()->busy) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("error: a firmware upload is running, wait for its end"));
        entry->finish();
        emit commandFinished(entry);
        return;
    }
    VTNDeviceClient client(this, 1, true);
    const QStringList parts = line.split(QLatin1Char(' '));
    const QString name = parts.first();
    // Everything after the first space, as typed; a line without a space gives an empty argument.
    const QString argument = line.mid(name.size() + 1);
    QString output;
    bool failed = false;
    // Local branches write into the entry themselves; the others collect output, which is appended
    // once at the end.
    bool local = true;

    if (name == QLatin1String("supload")) {
        uploadSettings(argument, entry);
        // The client is marked written only after a successful upload.
        if (!entry->failed())
            client.markWritten();
    } else if (name == QLatin1String("sdownload")) {
        downloadSettings(argument, entry);
    } else if (name == QLatin1String("dfaupload")) {
        parseDeviceFirmwareAppUpload(argument, entry);
        // While busy, done finishes the entry later; if the upload already finished the entry
        // synchronously, done also emitted commandFinished(), so returning here avoids a second
        // one. A check failure before the upload leaves neither set and falls through.
        if (d()->busy || entry->isFinished())
            return; // the upload answers when it ends
    } else if (name == QLatin1String("help") || name == QLatin1String("?")) {
        local = false;
        // Firmware without a help of its own refuses the command; a lost
        // answer (no device in normal operation) gets the local list too,
        // and a controller that a sensor test holds is not asked.
        VTNDeviceHID* hid = hidDevice(device());
        output = hid && !hid->isLocked() && client.read(name) && !isErrorAnswer(client.answer()) ? client.answer()
                                                                                                  : localHelp();
    } else if (name.isEmpty()) {
        local = false;
        failed = true;
        output = QStringLiteral("error: a command begins with its name");
    } else if (!VTNTextReport::fitsName(name)) {
        // Cut to 8 characters it would be another command.
        local = false;
        failed = true;
        output = QStringLiteral("error: command name \"%1\" is longer than %2 characters, nothing sent")
                     .arg(name)
                     .arg(VTNTextReport::kNameSize);
    } else {
        local = false;
        const QString value = parts.mid(1).join(QLatin1Char(' '));
        // The limit counts bytes in the local 8-bit encoding, so a character outside ASCII can
        // take more than one.
        const int bytes = value.toLocal8Bit().size();
        auto* hid = hidDevice(device());
        if (bytes > int(VTNTextReport::kValueSize)) {
            failed = true;
            output = QStringLiteral("error: arguments of %1 bytes, the controller takes at most %2, nothing sent")
                         .arg(bytes)
                         .arg(VTNTextReport::kValueSize);
        } else if (!hid) {
            failed = true;
            output = QStringLiteral("Device must be in HID mode");
        } else if (hid->isLocked()) {
            // A sensor test owns the controller until it ends.
            failed = true;
            output = QStringLiteral("Error: device blocked");
        } else if (!client.set(name, value)) {
            failed = true;
            output = QStringLiteral("error: the command could not be sent");
        } else if (!client.read(name)) {
            // A restart cuts the link before the controller answers.
            failed = name != QLatin1String("dreset");
            output = failed ? QStringLiteral("error: no answer from the device")
                            : QStringLiteral("(the controller restarts)");
        } else {
            output = client.answer();
            if (isErrorAnswer(output)) {
                failed = true;
                // The hint is only added for names outside the checked property list.
                if (!VTNDeviceHIDRWProtocol::isAcceptedProperty(name))
                    output += QStringLiteral("\n(\"%1\" is not one of the checked property names; it was sent as "
                                             "typed and the controller refused it)")
                                  .arg(name);
            }
        }
    }
    // Every path that reaches here finishes and announces the entry exactly once.
    if (failed)
        entry->setFailed();
    if (!local)
        entry->appendResult(output);
    entry->finish();
    emit commandFinished(entry);
}

void VTNConsoleController::downloadSettings(const QString& path, VTNConsoleCmd* entry)
{
    VTNDeviceHID* hid = hidDevice(device());
    if (!hid) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("Device must be in HID mode"));
        return;
    }
    if (path.isEmpty()) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("error no file name given"));
        return;
    }
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(hid);
    if (!feature) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("Incompatible firmware"));
        return;
    }
    // Reads the whole settings block from the controller before any file is touched.
    if (!feature->readDataFromDevice(hid)) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("Fail to download settings! ") + feature->errorString());
        return;
    }
    // Written aside and swapped in at the end: a failure keeps the old file.
    QString error;
    if (!VTNFirmwareSettings::saveToFile(feature->getData(), path, &error)) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("error ") + error + QStringLiteral(", file: ") + path);
        return;
    }
    entry->appendResult(QStringLiteral("Settings downloaded"));
}

void VTNConsoleController::uploadSettings(const QString& path, VTNConsoleCmd* entry)
{
    VTNDeviceHID* hid = hidDevice(device());
    if (!hid) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("Device must be in HID mode"));
        return;
    }
    QByteArray data;
    QString error;
    // The file is read before a feature is built, so a bad path never touches the device.
    if (!VTNFirmwareSettings::loadFromFile(path, &data, &error)) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("error ") + error + QStringLiteral(", file: ") + path);
        return;
    }
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(hid);
    if (!feature) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("Incompatible firmware"));
        return;
    }
    feature->setData(data);
    if (!feature->writeDataToDevice(hid)) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("Fail to upload settings! ") + feature->errorString());
        return;
    }
    entry->appendResult(QStringLiteral("Settings uploaded"));
}

void VTNConsoleController::parseDeviceFirmwareAppUpload(const QString& path, VTNConsoleCmd* entry)
{
    QFile file(path);
    // Opened only to check the path is readable; the upload reads the file again by path.
    if (!file.open(QIODevice::ReadOnly)) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("error ") + file.errorString() + QStringLiteral(", file: ") + path);
        return;
    }
    file.close();
    VTNDevice* bound = device();
    // This command needs DFU mode, while the other local commands need HID.
    if (!bound || bound->mode() != VTNDevice::Dfu) {
        entry->setFailed();
        entry->appendResult(QStringLiteral("error: device must be in DFU mode"));
        return;
    }
    entry->appendResult(QStringLiteral("Uploading Firmware Application"));
    d()->busy = true;
    d()->progress = 0;
    emit busyChanged();
    emit progressChanged();
    // Both guards let callbacks that arrive after the controller or the entry is deleted skip the
    // missing object.
    QPointer<VTNConsoleController> self(this);
    QPointer<VTNConsoleCmd> target(entry);
    // An injected upload function is preferred; otherwise runFirmwareUpdate() runs a
    // VTNFirmwareUpdateJob.
    const auto upload = d()->firmwareUpload ? d()->firmwareUpload
                                            : FirmwareUpload([this](VTNDevice* device, const QString& file,
                                                                    std::function<void(int)> progress,
                                                                    std::function<void(bool, const QString&)> done) {
                                                  runFirmwareUpdate(device, file, std::move(progress),
                                                                    std::move(done));
                                              });
    upload(
        bound, path,
        [self](int percent) {
            // Emits only when the percent actually changes.
            if (self && self->d()->progress != percent) {
                self->d()->progress = percent;
                emit self->progressChanged();
            }
        },
        [self, target](bool ok, const QString& message) {
            // A trimmed or cleared entry gets no text, but busy is still cleared below so the
            // console accepts lines again.
            if (target) {
                if (!ok)
                    target->setFailed();
                if (!message.isEmpty())
                    target->appendResult(message);
                target->appendResult(ok ? QStringLiteral("Done") : QStringLiteral("Fail"));
                target->finish();
            }
            if (self) {
                self->d()->busy = false;
                emit self->busyChanged();
                if (target)
                    emit self->commandFinished(target);
            }
        });
}
