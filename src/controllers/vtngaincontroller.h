#pragma once

#include "vtndevicecontroller.h"

class VTNGainControllerPrivate;

// The sensor gain, 0 to 7. The firmware may follow the gain with more text
// in its answer; the gain is the first word.
class VTNGainController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum NOTIFY maximumChanged)

public:
    explicit VTNGainController(QObject* parent = nullptr);
    ~VTNGainController() override;

    int value() const;
    int minimum() const;
    int maximum() const;

public slots:
    void setValue(int value);
    // Both stay within [minimum, maximum]: the firmware refuses other gains.
    void increase();
    void decrease();

signals:
    void valueChanged(int value);
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNGainControllerPrivate* d();
    const VTNGainControllerPrivate* d() const;
    void updateValue(int value);
    // Reads "gain" and takes its first word; fails the client when there is
    // no number.
    bool readGain(VTNDeviceClient& client, int* gain);
};
