// Touch scene files of the simulator as a user writes them, then played for
// a while: what parses must play without fault.

#include "vtnfuzzinput.h"

#include "vtnsimscenefile.h"
#include "vtnsimtouchscene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzInitOnce();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const VTNSimSceneFile::Result result = VTNSimSceneFile::parse(text);
    if (!result.isValid()) {
        if (result.error.isEmpty())
            __builtin_trap();
        return 0;
    }
    const QSize range(8200, 4650);
    for (qint64 t = 0; t < 20000; t += 997)
        result.scene.contactsAt(t, range);
    return 0;
}
