/*
 * Sends TUIO frames through liblo to the one host and port fixed at construction. send builds at
 * most two bundles per frame: cursors always, objects only when asked. Each bundle holds a source
 * message, an alive list of every session in the frame, one set per entity, then fseq. Each bundle
 * is freed after sending, and a failure of either makes send return false with liblo's error text
 * kept.
 */
#include "vtntuiosender.h"

#include "vtntuioframe.h"

#include <lo/lo.h>

VTNTuioSender::VTNTuioSender(const QString& host, quint16 port, const QString& source)
    : m_source(source)
{
    // liblo resolves the host and port here; a null result leaves the sender invalid, and send
    // then refuses with "no address".
    m_address = lo_address_new(host.toUtf8().constData(), QByteArray::number(port).constData());
}

VTNTuioSender::~VTNTuioSender()
{
    if (m_address)
        lo_address_free(static_cast<lo_address>(m_address));
}

namespace {

lo_message header(const char* command)
{
    lo_message m = lo_message_new();
    lo_message_add_string(m, command);
    return m;
}

} // namespace

bool VTNTuioSender::send(const VTNTuioFrame& frame, bool objects)
{
    if (!m_address) {
        m_error = QStringLiteral("no address");
        return false;
    }
    auto* address = static_cast<lo_address>(m_address);
    const QByteArray source = m_source.toUtf8();
    bool ok = true;

    auto sendBundle = [&](const char* path, auto addSets, const QList<qint32>& alive) {
        // An immediate timetag asks the receiver to act on the bundle as soon as it arrives.
        lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
        // The lambda is called on the spot to build the source message, whose string names this
        // sender.
        lo_bundle_add_message(bundle, path, [&source] {
            lo_message m = header("source");
            lo_message_add_string(m, source.constData());
            return m;
        }());
        lo_message a = header("alive");
        for (qint32 s : alive)
            lo_message_add_int32(a, s);
        lo_bundle_add_message(bundle, path, a);
        addSets(bundle);
        lo_message f = header("fseq");
        lo_message_add_int32(f, frame.fseq);
        lo_bundle_add_message(bundle, path, f);
        // A failed cursor bundle does not stop the object bundle from being tried; m_error keeps
        // whichever failed last.
        if (lo_send_bundle(address, bundle) < 0) {
            ok = false;
            m_error = QString::fromUtf8(lo_address_errstr(address));
        }
        // The recursive free also releases every message added to the bundle, including those made
        // by addSets.
        lo_bundle_free_recursive(bundle);
    };

    QList<qint32> cursors;
    for (const VTNTuioCursor& c : frame.cursors)
        cursors.append(c.session);
    sendBundle("/tuio/2Dcur", [&](lo_bundle bundle) {
        for (const VTNTuioCursor& c : frame.cursors) {
            lo_message m = header("set");
            lo_message_add_int32(m, c.session);
            lo_message_add_float(m, c.x);
            lo_message_add_float(m, c.y);
            lo_message_add_float(m, c.vx);
            lo_message_add_float(m, c.vy);
            lo_message_add_float(m, c.accel);
            lo_bundle_add_message(bundle, "/tuio/2Dcur", m);
        }
    }, cursors);

    // With objects false no /tuio/2Dobj bundle goes out at all, not even an empty alive list.
    if (objects) {
        QList<qint32> alive;
        for (const VTNTuioObject& o : frame.objects)
            alive.append(o.session);
        sendBundle("/tuio/2Dobj", [&](lo_bundle bundle) {
            for (const VTNTuioObject& o : frame.objects) {
                lo_message m = header("set");
                lo_message_add_int32(m, o.session);
                // The floats follow in the order x, y, angle, the two velocities, turn rate,
                // acceleration and rotational acceleration; raccel stays 0 as the frame builder
                // leaves it.
                lo_message_add_int32(m, o.classId);
                for (float v : {o.x, o.y, o.angle, o.vx, o.vy, o.va, o.accel, o.raccel})
                    lo_message_add_float(m, v);
                lo_bundle_add_message(bundle, "/tuio/2Dobj", m);
            }
        }, alive);
    }
    return ok;
}
