/*
 * Simulates a timed auto-tune on a controller. statusAt turns the elapsed milliseconds into a
 * status string; failures are injected through the config. install registers a "dtune" handler
 * whose shared TuneState (captured by the lambda) records the start time and last status, and a
 * "cosensor" handler returning fixed text. VTNSimPalvoTune registers a "tune" handler that keeps
 * an enable flag between calls.
 */
#include "vtnsimautotune.h"

#include "vtnclock.h"
#include "vtnsimcontroller.h"
#include "vtnsimpropertystore.h"

#include <memory>

namespace {

constexpr int kNoiseSteps = 32; // gains 0..7, steps 0..3
const char* const kTouchStates[] = {"down", "active", "up", "computing", "next"};
constexpr int kTouchStatesPerStep = 5;

struct TuneState
{
    VTNSimTuneConfig config;
    VTNClock* clock = nullptr;
    bool running = false;
    bool resultsWritten = false;
    qint64 startedAt = 0;
    QByteArray lastStatus = "stopped";
};

// Lists gain, bmode, threshold, tdelayn and tidlee, plus tstrong only when complete. This is how
// the Results failure returns a short list.
QByteArray results(const VTNSimTuneConfig& c, bool complete)
{
    QByteArray list = QByteArray::number(c.gain) + ',' + QByteArray::number(c.bmode) + ','
                      + QByteArray::number(c.threshold) + ',' + QByteArray::number(c.tdelayn) + ','
                      + QByteArray::number(c.tidlee);
    if (complete)
        list += ',' + QByteArray::number(c.tstrong);
    return "done [" + list + ']';
}

} // namespace

QByteArray VTNSimAutoTune::statusAt(const VTNSimTuneConfig& c, qint64 elapsed)
{
    // qMax keeps a zero or negative stepMs from dividing by zero; it counts as 1 ms per step.
    const qint64 step = elapsed / qMax(1, c.stepMs);
    if (step < kNoiseSteps) {
        if (c.failure == VTNSimTuneConfig::Failure::Noise && step >= 4)
            return "fail";
        // For example, step 13 gives "gain_noise [3,1]". With the Noise failure, steps 4 and later
        // read "fail".
        return "gain_noise [" + QByteArray::number(step / 4) + ',' + QByteArray::number(step % 4) + ']';
    }
    const qint64 touch = step - kNoiseSteps;
    // The touch phase lasts touchSteps * 5 steps and cycles through kTouchStates. For example,
    // with stepMs 100, an elapsed 3450 is step 34, touch 2, "gain_touch up".
    if (touch < qint64(c.touchSteps) * kTouchStatesPerStep) {
        const int state = int(touch % kTouchStatesPerStep);
        // With the TouchStep failure, touch step 3 reports the failed computation once; later
        // touch steps, and everything after the phase, read "fail".
        if (c.failure == VTNSimTuneConfig::Failure::TouchStep && touch >= 3)
            return touch == 3 ? "gain_touch computing fail" : "fail";
        return QByteArray("gain_touch ") + kTouchStates[state];
    }
    if (c.failure == VTNSimTuneConfig::Failure::TouchStep)
        return "fail";
    return results(c, c.failure != VTNSimTuneConfig::Failure::Results);
}

void VTNSimAutoTune::install(VTNSimController& controller, VTNClock* clock, const VTNSimTuneConfig& config)
{
    auto state = std::make_shared<TuneState>();
    state->config = config;
    state->clock = clock;
    controller.setStoreCommandHandler("dtune", [state](const QByteArray& value,
                                                       VTNSimPropertyStore& store) -> QByteArray {
        const QByteArray v = value.trimmed();
        // Without a clock, now is always 0, so the elapsed time stays 0 and the status never
        // advances past the first noise step.
        const qint64 now = state->clock ? state->clock->monotonicMsecs() : 0;
        if (v == "start") {
            state->running = true;
            state->resultsWritten = false;
            state->startedAt = now;
            state->lastStatus = statusAt(state->config, 0);
            return "ok";
        }
        if (v == "stop") {
            state->running = false;
            state->lastStatus = "stopped";
            return "ok";
        }
        // Anything other than start, stop or an empty value is rejected; an empty value is a
        // status read.
        if (!v.isEmpty())
            return "error: dtune argument";
        // Once stopped, done or failed, reads repeat the last status instead of recomputing it
        // from the clock.
        if (!state->running)
            return state->lastStatus;
        const QByteArray status = statusAt(state->config, now - state->startedAt);
        state->lastStatus = status;
        if (status.startsWith("done") || status == "fail")
            state->running = false;
        // Results reach the property store only for a successful run, and only once per start, on
        // the first read that reports done.
        if (status.startsWith("done") && state->config.failure == VTNSimTuneConfig::Failure::None
            && !state->resultsWritten) {
            const VTNSimTuneConfig& c = state->config;
            store.setValue("gain", QByteArray::number(c.gain));
            store.setValue("bmode", QByteArray::number(c.bmode));
            store.setValue("th", QByteArray::number(c.threshold));
            store.setValue("tdelayn", QByteArray::number(c.tdelayn));
            store.setValue("tidlee", QByteArray::number(c.tidlee));
            store.setValue("tcstrong", QByteArray::number(c.tstrong));
            state->resultsWritten = true;
        }
        return status;
    });
    const QByteArray cosensor = config.cosensor;
    controller.setCommandHandler("cosensor", [cosensor](const QByteArray&) { return cosensor; });
}

void VTNSimPalvoTune::install(VTNSimController& controller)
{
    auto enabled = std::make_shared<int>(0);
    controller.setCommandHandler("tune", [enabled](const QByteArray& value) -> QByteArray {
        // simplified() collapses runs of whitespace. Empty input splits into one empty word and is
        // rejected. "enableall" alone queries the flag, and "enableall 0" or "enableall 1" sets
        // it.
        const QList<QByteArray> words = value.simplified().split(' ');
        if (words.value(0) != "enableall")
            return "error: tune argument";
        if (words.size() == 2) {
            bool ok = false;
            const int v = words.at(1).toInt(&ok);
            if (!ok || v < 0 || v > 1)
                return "error: tune value";
            *enabled = v;
        } else if (words.size() > 2) {
            return "error: tune argument";
        }
        return "enableall " + QByteArray::number(*enabled);
    });
}
