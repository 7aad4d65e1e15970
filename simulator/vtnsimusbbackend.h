#pragma once

#include "usb/vtnusbtransport.h"
#include "vtnsimattachments.h"
#include "vtnsimcontroller.h"
#include "vtnsimdfuloader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>


// The USB seam over simulated controllers that sit in their DFU loader. Each
// shows up as one device with a single DFU-mode interface, described the way
// the loader's descriptors describe it. The loader's class requests are not
// modelled yet: every control transfer stalls.
class VTNSimUsbBackend : public VTNUsbBackend
{
public:
    // Descriptor values of the loader.
    static constexpr quint8 kSerialNumberIndex = 3;
    static constexpr quint8 kLayoutIndex = 4; // iInterface: the flash layout
    static constexpr quint8 kMaxPacketSize0 = 64;
    static constexpr quint8 kDfuClass = 0xFE;
    static constexpr quint8 kDfuSubClass = 0x01;
    static constexpr quint8 kDfuModeProtocol = 0x02;
    static constexpr quint8 kDfuAttributes = 0x0B; // download, upload, manifestation tolerant
    static constexpr quint16 kDetachTimeout = 1000;
    static constexpr quint16 kTransferSize = 2048;
    static constexpr quint16 kDfuVersion = 0x011A;

    VTNSimUsbBackend();
    ~VTNSimUsbBackend() override;

    // Attaches a controller in its loader; refused when one with the same
    // serial is already attached.
    bool addController(const std::shared_ptr<VTNSimController>& controller);
    // Detaches it: it leaves the enumeration and its open connections fail
    // with NoDevice.
    bool removeController(const std::shared_ptr<VTNSimController>& controller);
    QList<std::shared_ptr<VTNSimController>> controllers() const;
    std::shared_ptr<VTNSimController> controller(const QString& serialNumber) const;

    // "sim:usb/<serial in lower case>".
    static QString devicePath(const QString& serialNumber);
    // The name string of the DFU interface: "@Internal Flash  /0x08000000/64*02Kg".
    static QString flashLayout();
    // The 9-byte DFU functional descriptor that follows the interface.
    static QByteArray functionalDescriptor();

    // The loader of a controller, made at its first use; it keeps its flash
    // while the controller comes and goes.
    std::shared_ptr<VTNSimDfuLoader> loader(const QString& serialNumber);
    // Timing of the loaders; the system clock by default.
    void setClock(VTNClock* clock);
    // Called when a loader starts downloaded firmware, from the download's
    // thread.
    using FirmwareStartHandler = std::function<void(const QString& serialNumber, quint16 release)>;
    void setFirmwareStartHandler(FirmwareStartHandler handler);

    QList<VTNUsbDeviceInfo> enumerate() override;
    VTNUsbOpenResult open(const QString& path) override;

private:
    VTNSimAttachments m_attached;
    mutable QMutex m_loaderMutex;
    QHash<QString, std::shared_ptr<VTNSimDfuLoader>> m_loaders; // by lower-case serial
    VTNClock* m_clock = nullptr;
    FirmwareStartHandler m_firmwareStart;
};
