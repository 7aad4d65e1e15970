/*
 * Keeps a controller's identity in its private object and exposes it read-only through VTNDevice's
 * getters. The private side also holds the open HID handle and a short-lived cache of query
 * answers. The base private class accepts any device, reads and writes no properties, and empties
 * the cache whenever it closes the handle.
 */
#include "vtndevice.h"
#include "vtndevice_p.h"
#include "vtnproducts.h"

#include <QMetaObject>

VTNDevicePrivate::~VTNDevicePrivate()
{
    closeHandle();
}

bool VTNDevicePrivate::validate()
{
    valid = true;
    return true;
}

bool VTNDevicePrivate::writeProperty(const QString&, const QString&)
{
    return false;
}

bool VTNDevicePrivate::readProperty(const QString&, QString&)
{
    return false;
}

bool VTNDevicePrivate::recallAnswer(const QString& name, QString* answer) const
{
    QMutexLocker locker(&m_answersMutex);
    const auto it = m_answers.constFind(name);
    if (it == m_answers.cend())
        return false;
    *answer = *it;
    return true;
}

void VTNDevicePrivate::rememberAnswer(const QString& name, const QString& answer)
{
    // A missing answer may be a lost transfer: ask again next time.
    if (answer.isEmpty())
        return;
    QMutexLocker locker(&m_answersMutex);
    m_answers.insert(name, answer);
    // The flag queues a single clear per burst: later answers join the same cache until the queued
    // call runs on q_ptr's thread. Without q_ptr nothing is queued, and answers stay until
    // forgetAnswers().
    if (!m_answersExpire && q_ptr) {
        m_answersExpire = true;
        QMetaObject::invokeMethod(
            q_ptr,
            [this] {
                QMutexLocker locker(&m_answersMutex);
                m_answersExpire = false;
                m_answers.clear();
            },
            Qt::QueuedConnection);
    }
}

void VTNDevicePrivate::forgetAnswers()
{
    QMutexLocker locker(&m_answersMutex);
    m_answers.clear();
}

void VTNDevicePrivate::closeHandle()
{
    // A reopened interface starts with no remembered answers.
    forgetAnswers();
    if (handle) {
        handle->close();
        handle.reset();
    }
}

VTNDevice::VTNDevice(VTNDevicePrivate& dd, QObject* parent)
    : QObject(parent)
    , d_ptr(&dd)
{
    // Links the private object back so that it can queue work on the device.
    d_ptr->q_ptr = this;
}

VTNDevice::~VTNDevice() = default;

QString VTNDevice::serialNumber() const
{
    return d_ptr->serialNumber;
}

QString VTNDevice::version() const
{
    return d_ptr->version;
}

float VTNDevice::versionf() const
{
    // "1.25" becomes 1.2503, which stays above a threshold of 1.25 despite float rounding; text
    // that does not parse gives 0.0003.
    return static_cast<float>(static_cast<double>(d_ptr->version.toFloat()) + 0.0003);
}

QString VTNDevice::product() const
{
    return d_ptr->product;
}

int VTNDevice::productID() const
{
    return d_ptr->productID;
}

QString VTNDevice::productSTR() const
{
    // Null for a product ID missing from the product table.
    const VTNProductInfo* info = VTNProducts::find(d_ptr->productID);
    return info ? VTNProducts::titleCase(QString::fromLatin1(info->name)) : QString();
}

VTNDevice::Mode VTNDevice::mode() const
{
    return static_cast<Mode>(d_ptr->mode);
}

bool VTNDevice::isValid() const
{
    return d_ptr->valid;
}

VTNDevice::Family VTNDevice::family() const
{
    // Product IDs 32 and 33 are Palvo; any other ID, including 0 before identification, is Kesto.
    return (d_ptr->productID == 32 || d_ptr->productID == 33) ? Palvo : Kesto;
}

QString VTNDevice::path() const
{
    return d_ptr->path;
}
