/*
 * Holds the fixed product table and looks rows up by product ID, folding each odd DFU ID onto its
 * even HID partner. The HID and DFU checks and the frame-product mapping all go through find(), so
 * whether a row exists decides each of their answers. It also title-cases display names and
 * resolves the USB vendor ID once per process.
 */
#include "vtnproducts.h"

#include <QStringList>

#include <array>

namespace {

enum { Kesto = 0, Palvo = 1 };

const std::array<VTNProductInfo, 8> kProducts = {{
    {2, "ORVA KESTO", Kesto, {168, 96}, {8200, 4650}},
    {4, "ORVA LUMO", Kesto, {84, 48}, {4000, 2250}},
    {6, "PALVO 42", Kesto, {134, 76}, {6600, 3750}},
    {8, "PALVO 55", Kesto, {174, 98}, {8600, 4850}},
    {10, "PALVO 70", Kesto, {236, 134}, {11650, 6600}},
    {12, "ORVA TWINTAP", Kesto, {56, 32}, {2600, 1450}},
    {14, "Orva Kesto (Tirnavel)", Kesto, {168, 96}, {8200, 4650}},
    {32, "Palvo 55", Palvo, {174, 98}, {8650, 4850}},
}};

} // namespace

const VTNProductInfo* VTNProducts::find(int productID)
{
    // Clearing bit 0 maps a DFU ID to its HID ID, so 3 and 2 both find the row for 2.
    const int hidID = productID & ~1;
    for (const VTNProductInfo& p : kProducts) {
        if (p.productID == hidID)
            return &p;
    }
    return nullptr;
}

bool VTNProducts::isHidProduct(int productID)
{
    // The ID must be positive and even; an odd ID would otherwise find its HID row through find().
    return productID > 0 && productID % 2 == 0 && find(productID);
}

bool VTNProducts::isDfuProduct(int productID)
{
    // For a negative odd ID, % 2 gives -1 in C++, so such an ID is never accepted.
    return productID % 2 == 1 && find(productID);
}

const VTNProductInfo* VTNProducts::frameProduct(int productID)
{
    // The frame constructor's alternative IDs are shifted down into the table's range: 0xF008
    // becomes 8.
    if (productID >= 0xF002 && productID <= 0xF00E)
        productID -= 0xF000;
    return isHidProduct(productID) ? find(productID) : nullptr;
}

QString VTNProducts::titleCase(const QString& name)
{
    // The name is lower-cased first so that only the first letter of each word ends up upper-case:
    // "ABC DEF" becomes "Abc Def".
    QStringList words = name.toLower().split(QLatin1Char(' '));
    for (QString& word : words) {
        // Doubled spaces leave empty words; simplified() collapses the spaces the join puts back
        // and trims the ends.
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' ')).simplified();
}

quint16 VTNProducts::vendorId()
{
    // The lambda runs on the first call only, so later changes to the environment are not seen.
    static const quint16 id = [] {
        bool ok = false;
        const QByteArray env = qgetenv("VTN_VENDOR_ID").trimmed();
        if (!env.isEmpty()) {
            const uint value = env.toUInt(&ok, 16);
            // Zero, values above 16 bits and text that does not parse are refused with a warning,
            // and the built-in ID is used.
            if (ok && value > 0 && value <= 0xFFFF)
                return static_cast<quint16>(value);
            qWarning("VTN_VENDOR_ID=%s is not a USB vendor ID; using the built-in one", env.constData());
        }
        return static_cast<quint16>(VTN_VENDOR_ID);
    }();
    return id;
}
