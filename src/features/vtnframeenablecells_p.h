/*
 * Private state of the cell-enable feature: the frame size, its row-major byte mask, and the
 * column and row flags derived from it, with the file-block and device transfer hooks.
 */
#pragma once

#include "vtndevicehidrwprotocol_p.h"

#include <QByteArray>
#include <QList>
#include <QSize>

class VTNFrameEnableCellsPrivate : public VTNDeviceHIDRWProtocolPrivate
{
public:
    // File block: byte 0 columns, byte 1 rows, then the mask bytes.
    std::size_t dataSize() const override;
    void copyTo(std::uint8_t* buffer) const override;
    void copyFrom(const std::uint8_t* buffer) override;
    bool copyFromChecked(const std::uint8_t* buffer, std::size_t length) override;
    bool pushToDevice(VTNDeviceHIDPrivate* device) override;
    bool pullFromDevice(VTNDeviceHIDPrivate* device) override;

    void deriveFlags();
    // Sends the given mask, not the stored one.
    bool push(VTNDeviceHIDPrivate* device, const QByteArray& mask) const;

    QSize size{0, 0};
    QByteArray mask;
    QList<bool> columns;
    QList<bool> rows;
};
