#pragma once

#include "vtndevice.h"
#include "hid/vtnhidtransport.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>

class VTNDeviceController;
class VTNDeviceClient;

class VTNDevicePrivate
{
public:
    VTNDevicePrivate() = default;
    virtual ~VTNDevicePrivate();

    // Decides whether a freshly opened controller is usable; the base accepts
    // every device.
    virtual bool validate();
    virtual bool writeProperty(const QString& name, const QString& value);
    virtual bool readProperty(const QString& name, QString& value);
    // Whether the last writeProperty()/readProperty() pair really reached
    // the controller: an answer read after a failed request is a stale one.
    virtual bool lastQueryTransferred() const { return false; }

    // Closes the open interface, if any (errors from closing are ignored).
    virtual void closeHandle();

    // Answers to bare queries that controllers made since the device was
    // last told anything else. The controllers of one settings page share
    // properties and each exchange costs two USB transfers, so a selection
    // asks each property once. Any other exchange forgets them, and so does
    // the next turn of the event loop: nothing outlives one burst of loads.
    bool recallAnswer(const QString& name, QString* answer) const;
    void rememberAnswer(const QString& name, const QString& answer);
    void forgetAnswers();

    VTNDevice* q_ptr = nullptr;
    QString path;
    QString serialNumber = QStringLiteral("0");
    QString version = QStringLiteral("0.0");
    QString product;
    int productID = 0;
    int mode = VTNDevice::None;
    bool valid = false;
    // Why the last validate() refused the device, for the user; empty when valid.
    QString validationFailure;
    // The open HID interface; DFU-mode devices keep none.
    std::unique_ptr<VTNHidConnection> handle;

    // Owned by the controller framework: the controllers bound to this device
    // and the one client that currently holds it.
    QSet<VTNDeviceController*> controllers;
    VTNDeviceClient* client = nullptr;
    // Held while a client holds the device: its exchanges are a write and a
    // read that no command from another thread (the frame request of the
    // reader thread) may come between.
    QMutex clientSession;

private:
    // Guards m_answers: exchanges made on a device's reader thread forget them too.
    mutable QMutex m_answersMutex;
    QHash<QString, QString> m_answers;
    bool m_answersExpire = false; // the forgetting on the next turn is queued

    Q_DISABLE_COPY(VTNDevicePrivate)
};
