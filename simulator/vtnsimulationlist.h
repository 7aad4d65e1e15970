#pragma once

#include "vtnsimcontroller.h"

#include <QList>
#include <QString>

// The controllers to simulate, as given on the command line:
//   LIST  = ENTRY { "," ENTRY }
//   ENTRY = PID [ ":" REVISION ] [ "@" FIRMWARE [ "/" SETTINGS ] ]
// PID is a decimal HID product ID of the product table, REVISION the two
// characters after the product ID in the serial (which pick the settings
// page: "4:30" is an ORVA LUMO of revision 3), FIRMWARE a version
// "1.004" (major 0-127, a dot, a three-digit minor 0-127; not 0.000), SETTINGS the
// settings-protocol version "2.002". Left out, they are the product's current
// ones. Each entry gets a serial of its own that stays the same from run to
// run: the n-th entry of a product always gets the same serial.
class VTNSimulationList
{
public:
    struct Result
    {
        QList<VTNSimControllerConfig> configs;
        QString error; // empty on success; names the offending entry

        bool isValid() const { return error.isEmpty(); }
    };

    static Result parse(const QString& list);

    // "1.004" -> 0x0104; false for anything else, "0.000" included.
    static bool parseFirmware(const QString& text, quint16* release);
    static bool isSettingsVersion(const QString& text);
};
