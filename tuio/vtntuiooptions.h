#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One client of the bridge: the touches of controller `serial` go to the
// TUIO client at host:port.
struct VTNTuioTarget
{
    QString serial;
    bool touchCalibration = true; // "-tctlrc 1"
    int screen = 0;
    int orientation = 0;          // quarter turns, 0..3
    int objectSpec = 0;           // 0: no object recognition, 1 or 2: marker generation
    QString host;
    quint16 port = 0;
};

// The command line of vortane-lintra-tuio: one group
//   -d SERIAL -tctlrc 0|1 -tuiodo "SCREEN ORIENT" -tuioor 0|1|2 -tuio HOST:PORT
// per client (several groups may name the same controller; each is served),
// plus "--simulate LIST" and "--seconds N". Nothing here is ever handed to
// a shell; every value is checked before anything is opened.
struct VTNTuioOptions
{
    QList<VTNTuioTarget> targets;
    QString simulate; // empty: the attached controllers
    int seconds = -1; // < 0: until terminated

    struct Result;
    static Result parse(const QStringList& arguments); // without the program name

    static bool isValidSerial(const QString& serial);
    static bool isValidHost(const QString& host);
    // The port of "HOST:PORT": digits only, 1..65535; 0 when not.
    static quint16 parsePort(const QString& text);
};

struct VTNTuioOptions::Result
{
    VTNTuioOptions options;
    QString error; // empty when valid
    bool isValid() const { return error.isEmpty(); }
};
