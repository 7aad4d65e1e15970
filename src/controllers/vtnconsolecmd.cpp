/*
 * Holds a console line's growing output and its finished flag, following its device through a
 * guarded pointer and announcing the device's destruction as deviceChanged().
 */
#include "vtnconsolecmd.h"

#include "vtndevice.h"

VTNConsoleCmd::VTNConsoleCmd(const QString& cmd, VTNDevice* device)
    : m_cmd(cmd)
    , m_device(device)
    , m_serialNumber(device ? device->serialNumber() : QString())
{
    if (device)
        connect(device, &QObject::destroyed, this, &VTNConsoleCmd::deviceChanged);
}

VTNConsoleCmd::~VTNConsoleCmd() = default;

VTNDevice* VTNConsoleCmd::device() const
{
    return m_device.data();
}

void VTNConsoleCmd::appendResult(const QString& text)
{
    m_result += text + QLatin1Char('\n');
    emit resultChanged();
}

void VTNConsoleCmd::finish()
{
    // Only the first call emits; later calls return at once.
    if (m_finished)
        return;
    m_finished = true;
    emit resultChanged();
    emit finishedChanged();
}
