#pragma once

#include "vtndevicehidrwprotocol.h"

#include <QByteArray>
#include <QList>
#include <QSize>

class VTNFrameEnableCellsPrivate;

// Which cells of the sensor take part in touch detection: one flag a cell,
// carried by the binary "fec" command as a bit stream, with row and column
// flags derived from it.
class VTNFrameEnableCells : public VTNDeviceHIDRWProtocol
{
    Q_OBJECT

public:
    explicit VTNFrameEnableCells(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);
    ~VTNFrameEnableCells() override;

    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool writeDataToDevice(VTNDeviceHID* device) override;
    void clearDataOnDevice(VTNDeviceHID* device) override;
    bool deviceHasFeature(VTNDeviceHID* device) override;

    QSize frameSize() const;
    // W x H bytes, row-major, 1 enabled and 0 disabled.
    QByteArray bufferCells() const;
    QList<bool>& enableCols();
    const QList<bool>& constEnableCols() const;
    QList<bool>& enableRows();
    const QList<bool>& constEnableRows() const;

    bool setCellsArea(const QByteArray& cells);
    // Every cell of a column takes the column's flag; rows switched off stay off.
    bool setEnableCols(const QList<bool>& flags);
    // Rows switched off lose all their cells; rows switched on take the
    // column flags back.
    bool setEnableRows(const QList<bool>& flags);

    // Requests of 480 cells each for a mask of `cells` cells.
    static int requestCount(int cells);

private:
    VTNFrameEnableCellsPrivate* d();
    const VTNFrameEnableCellsPrivate* d() const;
};
