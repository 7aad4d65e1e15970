#include "vtnsimsensortest.h"

#include "vtnsimcontroller.h"

#include <memory>

namespace {

struct State
{
    VTNSimSensorConfig config;
    QByteArray status = "0";
    int pollsLeft = 0;
    QByteArray capmode = "1";

    bool good(int x, int y) const
    {
        return !config.brokenRows.contains(y) && !config.brokenColumns.contains(x);
    }

    QByteArray block(int index) const
    {
        QByteArray answer(64, '\0');
        const int w = config.cells.width();
        const int count = w * config.cells.height();
        for (int i = 0; i < 60; ++i) {
            quint8 byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int k = (index * 60 + i) * 8 + bit;
                if (k < count && good(k % w, k / w))
                    byte |= quint8(1u << bit);
            }
            answer[i] = char(byte);
        }
        return answer;
    }
};

} // namespace

void VTNSimSensorTest::install(VTNSimController& controller, const VTNSimSensorConfig& config)
{
    auto state = std::make_shared<State>();
    state->config = config;
    if (config.foilHealth) {
        controller.setCommandHandler("foilh", [state](const QByteArray& value) -> QByteArray {
            const QByteArray v = value.trimmed();
            if (v.isEmpty())
                return "1";
            if (v == "start") {
                state->status = "2";
                state->pollsLeft = state->config.runningPolls;
                return "1";
            }
            if (v == "stop") {
                if (state->status == "2")
                    state->status = "0";
                return "1";
            }
            if (v == "status") {
                if (state->status == "2" && state->pollsLeft-- <= 0)
                    state->status = "1";
                return state->status;
            }
            if (v.size() == 4 && v.startsWith("bg"))
                return state->block(v.mid(2).toInt());
            return "error: foilh argument";
        });
    }
    controller.setCommandHandler("capmode", [state](const QByteArray& value) -> QByteArray {
        const QByteArray v = value.trimmed();
        if (!v.isEmpty()) {
            bool ok = false;
            v.toInt(&ok);
            if (!ok)
                return "error: capmode value";
            state->capmode = v;
        }
        return state->capmode;
    });
}
