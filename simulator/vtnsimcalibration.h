#pragma once

#include <QByteArray>

#include <optional>

class VTNSimPropertyStore;

// The calibration the controller keeps: up to 25 zones, each a projective
// matrix h0..h8 (32-bit floats) and the four touched corners (16-bit x and
// y), and the commands that reach it:
//
//   "csize"    the number of zones stored; 0 when there are none.
//   "cmatrix"  a 64-byte block (binary payload of report 21):
//     read   bytes 0..2 "bg ", bytes 42..43 the zone index (16-bit,
//            little-endian). The answer repeats "bg " and the index and
//            carries h0..h8 at bytes 3..38 and the touched x, y of corners
//            0..3 at bytes 44..59, all little-endian; a zone that is not
//            stored answers zeros there.
//     write  bytes 0..2 "bs ", then the same layout. A write carries no
//            zone index: zones are stored in the order received. A write
//            sequence is a run of consecutive "bs" blocks. The first "bs"
//            after any other command (a read, "cfo", "cenable", anything)
//            starts a new sequence and replaces every stored zone; each
//            further "bs" appends the next zone. A 26th zone is refused.
//   "cclear"   forgets every zone ("csize" answers 0 afterwards).
//
// "cfo" and "cenable" are ordinary settings of the property store. The zones
// live in the store too, one hidden setting per zone ("cmatrix 0" ..
// "cmatrix 24", the zone's 52 bytes in hex), so that "ssave", "sdefault",
// "serase" and restarts treat them like every other setting. Not thread
// safe: the controller guards it.
class VTNSimCalibration
{
public:
    static constexpr int kMaxZones = 25;
    static constexpr int kBlockSize = 64;

    explicit VTNSimCalibration(VTNSimPropertyStore& store);

    // Runs a calibration command with its 64-byte payload and returns the
    // answer. Any other command ends an open write sequence and gives
    // nullopt: the controller runs it elsewhere.
    std::optional<QByteArray> execute(const QByteArray& name, const QByteArray& payload);
    // The controller restarted: a write sequence does not survive it.
    void endWriteSequence() { m_writing = false; }
    // A fault: zones beyond the first `zones` of a write sequence are
    // refused, as by firmware that keeps fewer (kMaxZones: none refused).
    void setZoneLimit(int zones) { m_zoneLimit = qBound(0, zones, kMaxZones); }

    int zoneCount() const;
    // A stored zone's 52 bytes (h0..h8, then the touched corners); empty
    // when the zone is not stored.
    QByteArray zone(int index) const;

private:
    QByteArray read(const QByteArray& payload) const;
    QByteArray write(const QByteArray& payload);
    void clear();

    VTNSimPropertyStore& m_store;
    bool m_writing = false;
    int m_zoneLimit = kMaxZones;
};
