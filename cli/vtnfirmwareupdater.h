#pragma once

#include "dfu/vtnfirmwareupdatejob.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QTextStream;
class VTNClock;
class VTNDeviceManager;

// "update-firmware SERIAL FILE": checks the file, restarts the controller into
// its loader when it is in HID mode, downloads with a progress bar (plain
// progress lines when the output is no terminal) and waits for the
// controller to come back in HID mode. Every wait is bounded. The update
// itself is a VTNFirmwareUpdateJob; this draws it on the terminal.
class VTNFirmwareUpdater
{
public:
    enum ExitCode { Ok = 0, Software = 70, IoError = 74 };

    using Limits = VTNFirmwareUpdateJob::Limits;

    VTNFirmwareUpdater(VTNDeviceManager& manager, VTNClock* clock, QTextStream& out, QTextStream& err);

    void setTerminal(bool terminal) { m_terminal = terminal; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    // One turn of a wait: handles events and lets `msec` pass. By default
    // the event loop and the clock's sleep; tests advance a manual clock.
    void setIdle(std::function<void(int msec)> idle) { m_idle = std::move(idle); }

    int run(const QString& serialNumber, const QString& filePath);
    int run(const QString& serialNumber, const QByteArray& image);

private:
    void drawProgress(float progress, qint64 total);
    int fail(const QString& message, int code = IoError);

    VTNDeviceManager& m_manager;
    VTNClock* m_clock;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_terminal = false;
    Limits m_limits;
    std::function<void(int)> m_idle;
    int m_lastShown = -1;
};
