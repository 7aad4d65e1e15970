#pragma once

#include "hid/vtnhidtransport.h"

#include <memory>

class VTNClock;
class VTNDeviceDFU;
class VTNDeviceHID;

// Turns an enumerated HID interface into a device object: checks that it is
// the maker's configuration collection, opens it, fills the identity and runs
// the validation handshake. The device manager's back-ends use it; nothing
// else creates devices.
class VTNDeviceOpener
{
public:
    // The maker's vendor ID, an HID-mode product ID, and the configuration
    // collection (usage page 0x0D digitizer, usage 0).
    static bool acceptsHidInterface(const VTNHidInterfaceInfo& info);

    // "major.minor" of a USB release number: 0x0119 gives "1.025". The bytes
    // are read as signed 8-bit numbers.
    static QString versionText(quint16 releaseNumber);

    // Opens `info` on `backend` and creates the unvalidated device; null when
    // the interface is not accepted or cannot be opened (`error` tells why).
    static std::unique_ptr<VTNDeviceHID> openHid(VTNHidBackend& backend, const VTNHidInterfaceInfo& info,
                                                 VTNHidOpenResult* error = nullptr, VTNClock* clock = nullptr);

    // The same on an interface that is already open.
    static std::unique_ptr<VTNDeviceHID> createHid(const VTNHidInterfaceInfo& info,
                                                   std::unique_ptr<VTNHidConnection> connection,
                                                   VTNClock* clock = nullptr);

    // A controller in its loader, identified from its USB descriptors
    // (`releaseNumber` is bcdDevice). It keeps no open interface.
    static std::unique_ptr<VTNDeviceDFU> createDfu(const QString& path, const QString& serialNumber,
                                                   quint16 productId, quint16 releaseNumber);
};
