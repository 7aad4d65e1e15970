/*
 * Keeps the attached controllers as shared VTNSimAttachment records, with every access under one
 * mutex. add rejects a null controller or a serial already present (compared case-insensitively)
 * and assigns the lowest node number not in use. remove, and the destructor for every record,
 * clears the attached flag, so holders of a record can see that it was detached.
 */
#include "vtnsimattachments.h"

#include <QMutexLocker>

#include <algorithm>

VTNSimAttachments::~VTNSimAttachments()
{
    QMutexLocker lock(&m_mutex);
    for (const auto& attachment : qAsConst(m_attached))
        attachment->attached.storeRelease(0);
}

bool VTNSimAttachments::add(const std::shared_ptr<VTNSimController>& controller)
{
    QMutexLocker lock(&m_mutex);
    if (!controller)
        return false;
    for (const auto& attachment : qAsConst(m_attached)) {
        if (attachment->controller->serialNumber().compare(controller->serialNumber(), Qt::CaseInsensitive) == 0)
            return false;
    }
    auto attachment = std::make_shared<VTNSimAttachment>(controller);
    // Searches the current list for a node. For example, with nodes 0 and 2 in use, the new record
    // starts at 0, skips to 1 and keeps 1.
    const auto taken = [this](int node) {
        return std::any_of(m_attached.cbegin(), m_attached.cend(),
                           [node](const std::shared_ptr<VTNSimAttachment>& other) { return other->node == node; });
    };
    while (taken(attachment->node))
        ++attachment->node;
    m_attached.append(attachment);
    return true;
}

bool VTNSimAttachments::remove(const std::shared_ptr<VTNSimController>& controller)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_attached.size(); ++i) {
        // Matches by pointer identity, not by serial.
        if (m_attached.at(i)->controller == controller) {
            m_attached.takeAt(i)->attached.storeRelease(0);
            return true;
        }
    }
    return false;
}

QList<std::shared_ptr<VTNSimController>> VTNSimAttachments::controllers() const
{
    QMutexLocker lock(&m_mutex);
    QList<std::shared_ptr<VTNSimController>> list;
    for (const auto& attachment : m_attached)
        list.append(attachment->controller);
    return list;
}

std::shared_ptr<VTNSimController> VTNSimAttachments::controller(const QString& serialNumber) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& attachment : m_attached) {
        if (attachment->controller->serialNumber().compare(serialNumber, Qt::CaseInsensitive) == 0)
            return attachment->controller;
    }
    return nullptr;
}

QList<std::shared_ptr<VTNSimAttachment>> VTNSimAttachments::attachments() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy of the list, so callers can iterate it without holding the lock.
    return m_attached;
}
