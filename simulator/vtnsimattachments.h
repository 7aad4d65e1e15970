#pragma once

#include "vtnsimcontroller.h"

#include <QAtomicInt>
#include <QList>
#include <QMutex>

#include <memory>

// A controller as attached to one simulated back-end. Connections keep it
// alive and see when it is detached.
struct VTNSimAttachment
{
    explicit VTNSimAttachment(std::shared_ptr<VTNSimController> c)
        : controller(std::move(c))
    {
    }

    const std::shared_ptr<VTNSimController> controller;
    QAtomicInt attached{1};
    // The device node number it got: the lowest one free when it was
    // attached, as the kernel numbers its nodes.
    int node = 0;
};

// The controllers attached to one simulated back-end, one per serial.
// Thread safe; destroying it detaches them all.
class VTNSimAttachments
{
public:
    VTNSimAttachments() = default;
    ~VTNSimAttachments();
    VTNSimAttachments(const VTNSimAttachments&) = delete;
    VTNSimAttachments& operator=(const VTNSimAttachments&) = delete;

    // Refused when null or when a controller of that serial is attached:
    // the serial makes the paths, two alike would be one device.
    bool add(const std::shared_ptr<VTNSimController>& controller);
    // Its open connections fail from now on.
    bool remove(const std::shared_ptr<VTNSimController>& controller);
    QList<std::shared_ptr<VTNSimController>> controllers() const;
    std::shared_ptr<VTNSimController> controller(const QString& serialNumber) const;
    // A snapshot, in attachment order.
    QList<std::shared_ptr<VTNSimAttachment>> attachments() const;

private:
    mutable QMutex m_mutex;
    QList<std::shared_ptr<VTNSimAttachment>> m_attached;
};
