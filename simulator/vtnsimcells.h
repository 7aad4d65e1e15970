#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

class VTNSimPropertyStore;

// The sensor's cell mask and column factors as the controller keeps them,
// and the commands that reach them:
//
//   "fec" with a binary payload: the whole mask as a bit stream, 480 cells a
//     request (bit k of the stream is bit k % 8 of byte k / 8; a set bit is
//     an enabled cell, row-major, cell (c, r) at c + r * columns):
//       read   bytes 0..3 "bg" and the request index as two ASCII digits;
//              the answer repeats them and carries stream bytes
//              60 * i .. 60 * i + 59 at bytes 4..63.
//       write  bytes 0..3 "bs" and two digits, stream bytes at 4..63.
//     Indices run from 0 to cells / 480 (one more request than needed when
//     the cell count is a multiple of 480). Text "fec" commands ("fec r3
//     c4 0") are the controller's and do not come here.
//   "fcolsf" (text), a gain factor in percent per column and its switch:
//       ""          the switch, 0 or 1
//       "1" / "0"   sets the switch
//       "cN"        the factor of column N (100 unless set)
//       "cN V"      sets it, V in 0..199
//       "r"         every factor back to 100
//
// Both live in the property store as the text "fec" command keeps them (a
// disabled row "fec rY", column "fec cX" or cell "fec rY cX" holds "0";
// enabled ones have no entry) and as "fcolsf" / "fcolsf cN" entries for
// values other than the defaults, so that "ssave", "sdefault" and restarts
// treat them like every other setting. Not thread safe: the controller
// guards it.
class VTNSimCells
{
public:
    static constexpr int kCellsPerRequest = 480;
    static constexpr int kStreamBytesPerRequest = kCellsPerRequest / 8;
    static constexpr int kBlockSize = 64;
    static constexpr int kHeaderSize = 4;
    static constexpr int kDefaultFactor = 100;
    static constexpr int kMaxFactor = 199;

    VTNSimCells(VTNSimPropertyStore& store, int productId);

    // Whether a "fec" payload is a binary mask request ("bg" or "bs" and two digits).
    static bool isMaskRequest(const QByteArray& payload);

    // Runs a mask request or an "fcolsf" command; nullopt for anything else.
    std::optional<QByteArray> execute(const QByteArray& name, const QByteArray& value, const QByteArray& payload);

    QSize frameSize() const { return m_frame; }
    // columns x rows bytes, 1 enabled, 0 disabled.
    QByteArray mask() const;
    void setMask(const QByteArray& mask);
    int factor(int column) const;
    bool factorsEnabled() const;

private:
    QByteArray readRequest(int index) const;
    QByteArray writeRequest(int index, const QByteArray& payload);
    QByteArray columnFactors(const QByteArray& value);

    VTNSimPropertyStore& m_store;
    QSize m_frame;
};
