#pragma once

#include <QSize>
#include <QString>

// The product line. IDs come in pairs: the even ID is the controller in HID
// mode, the odd one (even + 1) the same controller in its DFU loader.
struct VTNProductInfo
{
    int productID = 0;         // HID-mode ID
    const char* name = "";     // display name before title-casing
    int family = 0;            // VTNDevice::Family
    QSize frameSize;           // sensor cells: columns x rows
    QSize hidReportFrameSize;  // coordinate range of touch reports
};

namespace VTNProducts {

// The row of a HID or DFU product ID, or null for IDs outside the table.
const VTNProductInfo* find(int productID);

bool isHidProduct(int productID);
bool isDfuProduct(int productID);

// Maps the frame constructor's accepted IDs (even HID IDs and 0xF002..0xF00E)
// to the table row; null otherwise.
const VTNProductInfo* frameProduct(int productID);

// Lower-cases the name, capitalises the first letter of every word.
QString titleCase(const QString& name);

// The maker's USB vendor ID: the build's default, or VTN_VENDOR_ID from the
// environment (hex, with or without 0x).
quint16 vendorId();

} // namespace VTNProducts
