/*
 * Derives product facts from a bound device: its product number, the hardware revision read from
 * the serial, its firmware generation, whether its sensor counts as small, and which clock drives
 * timers. Every function accepts a null device and then answers 0, a null char or false.
 */
#include "vtnproductrules.h"

#include "vtnclock.h"
#include "vtndevice.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <QStringList>

#include <cmath>

namespace VTNProductRules {

int productNumber(const VTNDevice* device)
{
    return device ? device->productID() : 0;
}

QChar serialRevision(const VTNDevice* device)
{
    if (!device)
        return QChar();
    const QString serial = device->serialNumber();
    // The serial needs at least three characters; "AB" or an empty serial gives a null char, which
    // matches no revision.
    return serial.size() > 2 ? serial.at(2) : QChar();
}

bool isLumo2(const VTNDevice* device)
{
    return productNumber(device) == 4 && serialRevision(device) == QLatin1Char('2');
}

bool hasNewShieldFirmware(const VTNDevice* device)
{
    // versionf() already carries the 0.0003 that keeps "1.004" from reading
    // as 1.00399.
    return device && device->versionf() > 1.004f;
}

bool isFoilSmall(const VTNDevice* device, const QString& foilSize)
{
    const int product = productNumber(device);
    if (product == 4 && serialRevision(device) == QLatin1Char('1'))
        return false;
    if (foilSize == QLatin1String("small size"))
        return true;
    // Splitting on single spaces keeps empty parts, so "300  400" yields three parts and does not
    // count as small.
    const QStringList parts = foilSize.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return false;
    bool widthOk = false;
    bool heightOk = false;
    const double width = parts.at(0).toDouble(&widthOk);
    const double height = parts.at(1).toDouble(&heightOk);
    if (!widthOk || !heightOk || width <= 0 || height <= 0)
        return false;
    const double limit = product == 4 ? 762.0 : 1066.8;
    // For example, "300 400" gives a diagonal of 500, which is below either limit.
    return std::sqrt(width * width + height * height) < limit;
}

VTNClock* clock(VTNClock* chosen, VTNDevice* device)
{
    if (chosen)
        return chosen;
    if (auto* hid = qobject_cast<VTNDeviceHID*>(device))
        return hid->d_func()->clock();
    return VTNClock::system();
}

bool firstTwoIntegers(const QString& text, int* first, int* second)
{
    // Empty parts are skipped, so "  3   4 x" gives 3 and 4; on failure neither output is written.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return false;
    bool ok1 = false;
    bool ok2 = false;
    const int a = parts.at(0).toInt(&ok1);
    const int b = parts.at(1).toInt(&ok2);
    if (!ok1 || !ok2)
        return false;
    *first = a;
    *second = b;
    return true;
}

} // namespace VTNProductRules
