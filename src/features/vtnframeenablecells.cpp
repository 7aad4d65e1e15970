/*
 * Keeps a per-cell enable mask for the controller's sensor and moves it to and from the controller
 * as a bit stream. Each 64-byte "fec" block carries a 4-byte header and 60 bytes holding 480
 * cells. The private object holds the frame size, a row-major mask of one byte per cell, and
 * column and row flags. Pulling, loading a file block and setCellsArea rebuild those flags from
 * the mask through deriveFlags, while the column and row setters rebuild the whole mask from the
 * flags. Writing requires the mask to match the controller's current frame size, and a reset
 * enables every cell of the controller's own frame instead.
 */
#include "vtnframeenablecells.h"
#include "vtnframeenablecells_p.h"

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <cstring>

namespace {

// 480 cells travel as 60 bytes of bits, and with the 4-byte header that fills a 64-byte payload
// exactly.
constexpr int kCellsPerRequest = 480;
constexpr int kBitBytesPerRequest = kCellsPerRequest / 8; // 60
constexpr int kPayload = 64;
constexpr int kHeader = 4;

// The header is 'b', the operation letter ('g' to read, 's' to set) and the block index as two
// ASCII decimal digits: index 7 gives "07", index 12 gives "12".
void fillHeader(std::uint8_t* payload, char operation, int index)
{
    payload[0] = 'b';
    payload[1] = std::uint8_t(operation);
    payload[2] = std::uint8_t('0' + (index / 10) % 10);
    payload[3] = std::uint8_t('0' + index % 10);
}

// The reply is read as text up to its first zero byte or 64 bytes, and "error" in any letter case
// marks a refusal.
bool isErrorAnswer(const std::uint8_t* reply)
{
    const auto* text = reinterpret_cast<const char*>(reply);
    return QByteArray(text, int(qstrnlen(text, kPayload))).toLower().contains("error");
}


} // namespace

// Integer division plus one: 1000 cells give 1000 / 480 + 1 = 3 requests.
int VTNFrameEnableCells::requestCount(int cells)
{
    return cells / kCellsPerRequest + 1;
}

// Two size bytes ahead of the mask, matching the layout copyTo writes.
std::size_t VTNFrameEnableCellsPrivate::dataSize() const
{
    return std::size_t(mask.size()) + 2;
}

// Width and height take one byte each, then the mask follows unchanged at one byte per cell.
void VTNFrameEnableCellsPrivate::copyTo(std::uint8_t* buffer) const
{
    buffer[0] = std::uint8_t(size.width());
    buffer[1] = std::uint8_t(size.height());
    std::memcpy(buffer + 2, mask.constData(), std::size_t(mask.size()));
}

// Nothing checks the length here, so the buffer must hold 2 + width * height bytes;
// copyFromChecked verifies that first. Loading the mask also rebuilds the row and column flags.
void VTNFrameEnableCellsPrivate::copyFrom(const std::uint8_t* buffer)
{
    size = QSize(buffer[0], buffer[1]);
    mask = QByteArray(reinterpret_cast<const char*>(buffer + 2), size.width() * size.height());
    deriveFlags();
}

// The product is computed in size_t. Example: a 3 x 2 frame needs length >= 2 + 6 = 8, and with 7
// bytes false is returned and the object stays unchanged.
bool VTNFrameEnableCellsPrivate::copyFromChecked(const std::uint8_t* buffer, std::size_t length)
{
    if (!buffer || length < 2 || length < 2 + std::size_t(buffer[0]) * buffer[1])
        return false;
    copyFrom(buffer);
    return true;
}

// Needs at least width * height mask bytes, with cell (c, r) at c + r * w. A column is on when any
// of its cells is nonzero.
void VTNFrameEnableCellsPrivate::deriveFlags()
{
    const int w = size.width();
    const int h = size.height();
    columns = QList<bool>();
    rows = QList<bool>();
    for (int c = 0; c < w; ++c) {
        bool any = false;
        for (int r = 0; r < h && !any; ++r)
            any = mask.at(c + r * w) != 0;
        columns.append(any);
    }
    // Column 0 does not count for the rows.
    for (int r = 0; r < h; ++r) {
        bool any = false;
        for (int c = 1; c < w && !any; ++c)
            any = mask.at(c + r * w) != 0;
        rows.append(any);
    }
}

// The size comes from the controller, not from the stored mask, and the mask starts zeroed, so
// cells of a refused block read as disabled.
bool VTNFrameEnableCellsPrivate::pullFromDevice(VTNDeviceHIDPrivate* device)
{
    size = device->frameSize;
    const int cells = size.width() * size.height();
    mask = QByteArray(cells, '\0');
    const int requests = VTNFrameEnableCells::requestCount(cells);
    bool ok = true;
    for (int i = 0; i < requests; ++i) {
        std::uint8_t payload[kPayload] = {};
        std::uint8_t reply[kPayload] = {};
        fillHeader(payload, 'g', i);
        // A lost or busy controller ends the read: it would fail (or wait
        // out) every remaining block, up to a thousand on a large sensor.
        if (!device->requestBlock(QStringLiteral("fec"), payload, reply)) {
            ok = false;
            break;
        }
        // A controller that refuses the request answers text, not cells.
        if (isErrorAnswer(reply)) {
            ok = false;
            continue;
        }
        // Bit b of byte j in block i is cell (i * 60 + j) * 8 + b, least significant bit first,
        // and bits past the last cell are ignored. Example: cell 485 is block 1, byte 0, bit 5.
        for (int byte = 0; byte < kBitBytesPerRequest; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                const int k = (i * kBitBytesPerRequest + byte) * 8 + bit;
                if (k < cells)
                    mask[k] = char((reply[kHeader + byte] >> bit) & 1);
            }
        }
    }
    // The flags are rebuilt even after a failed read, so they match whatever part of the mask
    // arrived.
    deriveFlags();
    return ok;
}

// Sends the mask it is given rather than the stored one, which lets clearDataOnDevice push an
// all-enabled mask without touching the object. It stops at the first block the controller does
// not take, and earlier blocks are not resent.
bool VTNFrameEnableCellsPrivate::push(VTNDeviceHIDPrivate* device, const QByteArray& cellMask) const
{
    const int cells = cellMask.size();
    const int requests = VTNFrameEnableCells::requestCount(cells);
    for (int i = 0; i < requests; ++i) {
        std::uint8_t payload[kPayload] = {};
        fillHeader(payload, 's', i);
        // The payload starts zeroed, so only enabled cells set bits, and any nonzero mask byte
        // counts as enabled.
        for (int byte = 0; byte < kBitBytesPerRequest; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                const int k = (i * kBitBytesPerRequest + byte) * 8 + bit;
                if (k < cells && cellMask.at(k) != 0)
                    payload[kHeader + byte] |= std::uint8_t(1u << bit);
            }
        }
        if (!device->requestBlock(QStringLiteral("fec"), payload, nullptr))
            return false;
    }
    return true;
}

bool VTNFrameEnableCellsPrivate::pushToDevice(VTNDeviceHIDPrivate* device)
{
    return push(device, mask);
}

VTNFrameEnableCells::VTNFrameEnableCells(VTNDeviceHID* device, QObject* parent)
    : VTNDeviceHIDRWProtocol(new VTNFrameEnableCellsPrivate, device, parent)
{
    // Reads at once only when the device has HID private data; otherwise the object stays empty
    // with size 0 x 0.
    if (hidPrivate(device))
        readDataFromDevice(device);
}

VTNFrameEnableCells::~VTNFrameEnableCells() = default;

VTNFrameEnableCellsPrivate* VTNFrameEnableCells::d()
{
    return static_cast<VTNFrameEnableCellsPrivate*>(d_func());
}

const VTNFrameEnableCellsPrivate* VTNFrameEnableCells::d() const
{
    return static_cast<const VTNFrameEnableCellsPrivate*>(d_func());
}

bool VTNFrameEnableCells::deviceHasFeature(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    if (!hid)
        return false;
    // Needs settings version 2.001 or later together with firmware above 1.004, or product ID 32
    // whatever the versions.
    return (hid->settingsVersion() >= 2.001f && device->versionf() > 1.004f) || device->productID() == 32;
}

bool VTNFrameEnableCells::readDataFromDevice(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    // False without a HID device or when a block fails, and the mask may then be only partly
    // filled.
    return hid && d()->pullFromDevice(hid);
}

bool VTNFrameEnableCells::writeDataToDevice(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    // A mask for another sensor would disable the wrong cells.
    if (!hid || hid->frameSize != d()->size || d()->mask.isEmpty())
        return false;
    return d()->pushToDevice(hid);
}

// Every cell of the controller's own sensor, whatever this object read
// before (or never read): a mask of another size would leave cells disabled.
void VTNFrameEnableCells::clearDataOnDevice(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    if (!hid || hid->frameSize.isEmpty())
        return;
    // The stored size, mask and flags are left as they were.
    d()->push(hid, QByteArray(hid->frameSize.width() * hid->frameSize.height(), '\1'));
}

QSize VTNFrameEnableCells::frameSize() const
{
    return d()->size;
}

QByteArray VTNFrameEnableCells::bufferCells() const
{
    return d()->mask;
}

// Edits through this reference change only the flag list, not the mask; setEnableCols is what
// rebuilds the mask.
QList<bool>& VTNFrameEnableCells::enableCols()
{
    return d()->columns;
}

const QList<bool>& VTNFrameEnableCells::constEnableCols() const
{
    return d()->columns;
}

// As with the columns, edits here do not reach the mask until setEnableRows runs.
QList<bool>& VTNFrameEnableCells::enableRows()
{
    return d()->rows;
}

const QList<bool>& VTNFrameEnableCells::constEnableRows() const
{
    return d()->rows;
}

// Takes the first mask.size() bytes of cells, so the frame size cannot change here. A shorter
// array, or an object with no mask yet, is refused.
bool VTNFrameEnableCells::setCellsArea(const QByteArray& cells)
{
    if (d()->mask.isEmpty() || cells.size() < d()->mask.size())
        return false;
    d()->mask = cells.left(d()->mask.size());
    d()->deriveFlags();
    return true;
}

// Rebuilds every cell: a cell is on when its column flag is on and its row flag is on, and a
// missing row flag counts as on. Example: 2 x 2 with rows {on, off} and columns {on, on} gives 1 1
// 0 0. Any cell pattern from setCellsArea is lost, and the row flags stay as they were.
bool VTNFrameEnableCells::setEnableCols(const QList<bool>& flags)
{
    const int w = d()->size.width();
    const int h = d()->size.height();
    if (d()->mask.isEmpty() || flags.size() != w)
        return false;
    d()->columns = flags;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c)
            d()->mask[c + r * w] = char(flags.at(c) && d()->rows.value(r, true) ? 1 : 0);
    }
    return true;
}

// Mirrors setEnableCols with the roles swapped; a missing column flag counts as on, and the column
// flags stay as they were.
bool VTNFrameEnableCells::setEnableRows(const QList<bool>& flags)
{
    const int w = d()->size.width();
    const int h = d()->size.height();
    if (d()->mask.isEmpty() || flags.size() != h)
        return false;
    d()->rows = flags;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c)
            d()->mask[c + r * w] = char(flags.at(r) && d()->columns.value(c, true) ? 1 : 0);
    }
    return true;
}
