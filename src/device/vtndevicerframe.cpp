/*
 * Gives a frame-delivering controller the sensor geometry of its product: the constructor looks
 * the product ID up in the product table and fills the private data, which the accessors return
 * unchanged.
 */
#include "vtndevicerframe.h"
#include "vtndevicerframe_p.h"
#include "vtnlogging.h"
#include "vtnproducts.h"

VTNDeviceRFrame::VTNDeviceRFrame(VTNDeviceRFramePrivate& dd, QObject* parent)
    : VTNDevice(dd, parent)
{
    // A product outside the table keeps 0 x 0 cells, a zero cell count and an invalid report
    // range.
    if (const VTNProductInfo* info = VTNProducts::frameProduct(dd.productID)) {
        dd.frameSize = info->frameSize;
        dd.HIDReportFrameSize = info->hidReportFrameSize;
        dd.cellCount = static_cast<unsigned int>(info->frameSize.width() * info->frameSize.height());
    }
}

VTNDeviceRFrame::~VTNDeviceRFrame() = default;

VTNDeviceRFramePrivate* VTNDeviceRFrame::d_func()
{
    return static_cast<VTNDeviceRFramePrivate*>(d_ptr.get());
}

const VTNDeviceRFramePrivate* VTNDeviceRFrame::d_func() const
{
    return static_cast<const VTNDeviceRFramePrivate*>(d_ptr.get());
}

QSize VTNDeviceRFrame::frameSize() const
{
    return d_func()->frameSize;
}

QSize VTNDeviceRFrame::HIDReportFrameSize() const
{
    return d_func()->HIDReportFrameSize;
}

void VTNDeviceRFrame::update()
{
    qCDebug(lcDevice) << "Something is wrong!";
}
