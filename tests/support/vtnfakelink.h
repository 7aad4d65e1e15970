#pragma once

#include "hid/vtnhidtransport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class VTNClock;
class VTNDeviceHID;

// A scripted HID interface: records every report the device layer sends and
// answers text-channel reads from a table, so that tests see exact bytes.
struct VTNFakeLink
{
    QList<QByteArray> sent;    // every setFeature, whole report
    int getCount = 0;
    // Every call in order: "[" beginExchange, "S" setFeature, "G"
    // getFeature, "]" endExchange.
    QString calls;
    bool failSet = false;
    bool failGet = false;

    // Answers by command name: with several queued answers each read takes
    // the next; the last one stays. A name without entry leaves the answer
    // empty.
    QHash<QString, QStringList> answers;
    // When set, decides the answer instead of the table.
    std::function<QString(const QString& name, const QString& value)> responder;
    // The 41-byte report 22 of old firmware.
    QByteArray buildReport;

    void answer(const QString& name, const QStringList& texts) { answers[name] = texts; }
    // Names of the text-channel reports sent so far (report 21 only).
    QStringList sentNames() const;
    // The value field of the i-th sent text report, as text.
    QString sentValue(int i) const;
    void clear();
};

std::unique_ptr<VTNHidConnection> makeFakeConnection(const std::shared_ptr<VTNFakeLink>& link);

// A validated-looking HID device over `link`, not yet validated.
std::unique_ptr<VTNDeviceHID> makeFakeDevice(const std::shared_ptr<VTNFakeLink>& link, int productId = 2,
                                             quint16 release = 0x011E, VTNClock* clock = nullptr);
