#pragma once

#include "vtndevicehidrwprotocol_p.h"

#include <QByteArray>

class VTNFrameColsFactorPrivate : public VTNDeviceHIDRWProtocolPrivate
{
public:
    // File block: byte 0 column count, byte 1 enable flag, then a byte a column.
    std::size_t dataSize() const override;
    void copyTo(std::uint8_t* buffer) const override;
    void copyFrom(const std::uint8_t* buffer) override;
    bool copyFromChecked(const std::uint8_t* buffer, std::size_t length) override;
    bool pushToDevice(VTNDeviceHIDPrivate* device) override;
    bool pullFromDevice(VTNDeviceHIDPrivate* device) override;

    bool enable = false;
    // One byte a column of the controller's sensor (wider sensors than the
    // old 168-column buffer included).
    QByteArray factors;
};
