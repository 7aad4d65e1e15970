#pragma once

#include <QList>
#include <QString>

// A plug/unplug/restart sequence for watching simulated controllers:
//   SCRIPT = STEP { ";" STEP }
//   STEP   = DELAY ACTION N
// DELAY is in milliseconds after the previous step; N counts the --simulate
// entries from 1. ACTION: "dfu" (the tool restarts the controller into its
// loader), "hid" (the loader restarts into normal operation, as after a
// download), "unplug", "plug".
struct VTNWatchStep
{
    enum Action { Dfu, Hid, Unplug, Plug };

    int delayMs = 0;
    Action action = Dfu;
    int controller = 0; // 0-based index into the --simulate list
};

class VTNWatchScript
{
public:
    struct Result
    {
        QList<VTNWatchStep> steps;
        QString error;
        bool isValid() const { return error.isEmpty(); }
    };

    // The longest DELAY: one day.
    static constexpr int kMaxDelayMs = 24 * 60 * 60 * 1000;

    // `controllers` is the number of --simulate entries.
    static Result parse(const QString& script, int controllers);

    // Restart into the loader and back, then unplug and plug the last controller.
    static QString demo(int controllers);
};
