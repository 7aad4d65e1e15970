// The web service's answers: the update check and the file look-up.

#include "vtnfuzzinput.h"

#include "vtnupdateinfo.h"

#include <QUrl>

// Parses the same body as an update answer and as a file link. A parse that fails without a reason
// traps, and so does a link that parses to an invalid URL. Bit 0 of the first byte goes to
// shownVersion, and bit 1 to the link parse.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzInitOnce();
    if (size < 1)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QString why;
    VTNUpdateInfo info;
    if (VTNUpdateInfo::parse(body, &info, &why)) {
        info.shownVersion(data[0] & 1);
        info.notesHtml();
    } else if (why.isEmpty()) {
        __builtin_trap();
    }
    QUrl url;
    if (VTNFileLink::parse(body, &url, &why, data[0] & 2)) {
        if (!url.isValid())
            __builtin_trap();
    } else if (why.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
