#pragma once

#include <QString>

#include <functional>
#include <memory>

class VTNClock;
class VTNDevice;
class VTNDeviceClient;
class VTNTimer;

namespace VTNCommands {

// Sends a command whose answer is a status ("sdefault", "ssave") on a
// writable client and reads the answer: false when the write fails or the
// controller answers with an error. The answer stays in the client.
bool send(VTNDeviceClient& client, const QString& name, const QString& value = QString());

} // namespace VTNCommands

// The wait between storing the settings and restarting the controller. It
// runs on an injectable clock (the bound device's by default).
class VTNRestartDelay
{
public:
    explicit VTNRestartDelay(int msec);
    ~VTNRestartDelay();

    void setClock(VTNClock* clock);
    int delay() const { return m_delay; }
    void setDelay(int msec);
    bool isPending() const;

    // Calls `callback` once, delay() from now; a pending wait is restarted.
    void start(VTNDevice* device, std::function<void()> callback);
    void cancel();

private:
    VTNClock* m_clock = nullptr;
    int m_delay;
    std::unique_ptr<VTNTimer> m_timer;
    VTNClock* m_timerClock = nullptr;
    std::function<void()> m_callback;
    bool m_firing = false;
};
