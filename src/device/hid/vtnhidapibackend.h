#pragma once

#include "vtnhidtransport.h"

// HID access on a real machine through hidapi (hidraw). Opening needs read
// and write access to /dev/hidraw*; without it open() answers
// PermissionDenied so that the caller can tell the user which rule to install.
class VTNHidApiBackend : public VTNHidBackend
{
public:
    VTNHidApiBackend();
    ~VTNHidApiBackend() override;

    // Whether hidapi could be initialised; enumerate() is empty otherwise.
    bool isAvailable() const { return m_available; }

    QList<VTNHidInterfaceInfo> enumerate() override;
    VTNHidOpenResult open(const QString& path) override;

private:
    bool m_available = false;
};
