#pragma once

#include <QByteArray>

class VTNClock;
class VTNSimController;

// How a simulated Kesto tunes itself, and what goes wrong.
struct VTNSimTuneConfig
{
    enum class Failure {
        None,
        Noise,     // "fail" after the fourth noise step
        TouchStep, // the first touch step computes "computing fail", then "fail"
        Results,   // "done" with five numbers instead of six
    };

    // Each status of the run lasts this long on the clock.
    int stepMs = 100;
    // Touch steps (down, active, up, computing, next) before "done".
    int touchSteps = 2;
    Failure failure = Failure::None;
    // What the run leaves in the controller: gain, bmode, threshold
    // ("th"), tdelayn, tidlee and tstrong ("tcstrong").
    int gain = 5;
    int bmode = 2;
    int threshold = 31;
    int tdelayn = 4;
    int tidlee = 120;
    int tstrong = 1;
    // The answer to "cosensor": "0" or "2" a good controller board.
    QByteArray cosensor = "0";
};

// Installs on a simulated controller (ORVA KESTO and ORVA LUMO):
//   "dtune"          the status: "stopped" before and after a run, then
//                    "gain_noise [G,S]" for gain G 0..7 and step S 0..3,
//                    "gain_touch down|active|up|computing|next" per touch
//                    step and "done [gain,bmode,th,tdelayn,tidlee,tstrong]";
//                    a failed run answers "fail"
//   "dtune start"    starts a run at the clock's time; "dtune stop" ends it
//   "cosensor"       the board check
// The statuses follow the clock: each lasts config.stepMs. "done" writes the
// results into the controller's settings (not to flash).
namespace VTNSimAutoTune {
void install(VTNSimController& controller, VTNClock* clock, const VTNSimTuneConfig& config = {});
// The status the run shows `elapsed` ms after its start.
QByteArray statusAt(const VTNSimTuneConfig& config, qint64 elapsed);
} // namespace VTNSimAutoTune

// "tune enableall" of the Palvo family: "tune enableall" answers
// "enableall N", "tune enableall N" (0 or 1) sets it.
namespace VTNSimPalvoTune {
void install(VTNSimController& controller);
} // namespace VTNSimPalvoTune
