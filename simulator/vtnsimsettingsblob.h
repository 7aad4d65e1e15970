#pragma once

#include <QByteArray>
#include <QMap>
#include <QSize>

#include <optional>

class VTNSimCells;
class VTNSimPropertyStore;

// The controller's settings as one opaque blob, streamed out and back in
// 64-byte chunks. ORVA and older PALVO firmware from settings version 2.4
// on:
//
//   "sbb"        begins a session; the blob of the current settings is taken
//   "sbl"        its length L
//   "sbk"        its key (product ID, "-", 16 hex digits of its hash)
//   "sbg<i>"     chunk i, 64 bytes (the last one zero-padded)
//   "sbs<i>"     receives chunk i (64-byte payload)
//   "sbe"        ends the session. A payload starting with a zero byte ends
//                a read; "KEY L" commits the received chunks: they must run
//                0 .. ceil(L / 64) - 1, and the key must be the key of their
//                first L bytes. A commit that does not add up is answered
//                "error: ..." and changes nothing.
//
// The newer Palvo 55 firmware:
//
//   "sbsb0000"   begins a read session    "sblb0000"   begins a write session
//   "sbss0000"   the blob's size L        "sblw<off>"  receives 64 bytes at
//   "sbsr<off>"  64 bytes from offset                  offset <off> (four digits)
//                <off> (four digits)      "sblt0000"   checks what it received
//   "sbse0000"   ends the read session    "sble"       applies it and ends
//
// "sblt0000" and "sble" answer "Wait" a configurable number of times before
// their result: "Checked" or "error: ..." for the check, "Finished" or
// "error: ..." for the end.
//
// The blob carries every persistent setting of the property store (column
// factors and calibration zones included, the cell mask as one packed bit
// stream): an 8-byte magic, the product ID and the length of the rest
// (32-bit little-endian), the SHA-1 of the rest, then the settings
// compressed. A blob of another product or one
// whose hash, length or entries do not check out is refused as a whole.
// Not thread safe: the controller guards it.
class VTNSimSettingsBlob
{
public:
    static constexpr int kChunkSize = 64;
    static constexpr int kMaxSize = 64 * 1024;

    VTNSimSettingsBlob(VTNSimPropertyStore& store, VTNSimCells& cells, int productId,
                       const QByteArray& settingsVersion);

    // Runs a blob command with its 64-byte payload; nullopt for commands this
    // firmware does not have.
    std::optional<QByteArray> execute(const QByteArray& name, const QByteArray& payload);

    // Abandons an open session (the controller restarted).
    void endSession();
    // "Wait" answers before the result of "sblt0000" and of "sble".
    void setLoadWaits(int checkWaits, int applyWaits);

    // The blob of the current settings and its key.
    QByteArray blob() const;
    QByteArray keyOf(const QByteArray& blob) const;
    // Checks a blob and, when it checks out, replaces the settings with it.
    // On refusal `why` says what is wrong.
    bool apply(const QByteArray& blob, QByteArray* why);

private:
    enum class Session { None, Reading, Writing };

    std::optional<QByteArray> executeKesto(const QByteArray& name, const QByteArray& payload);
    std::optional<QByteArray> executePalvo(const QByteArray& name, const QByteArray& payload);
    QByteArray commit(const QByteArray& payload);
    // Checks a blob; the entries it holds, values as the controller holds them.
    bool decode(const QByteArray& blob, QMap<QByteArray, QByteArray>* entries, QByteArray* why) const;
    bool acceptEntry(const QByteArray& key, const QByteArray& value, QByteArray* held) const;
    bool isCarried(const QByteArray& key) const;

    VTNSimPropertyStore& m_store;
    VTNSimCells& m_cells;
    const int m_productId;
    QSize m_frame;
    bool m_kestoCommands = false;
    bool m_palvoCommands = false;

    Session m_session = Session::None;
    QByteArray m_outgoing;                // the blob of a read session
    QMap<int, QByteArray> m_chunks;       // chunks received, by index (Kesto)
    QByteArray m_incoming;                // bytes received (Palvo)
    std::optional<QByteArray> m_checked;  // the result of the check, once made
    int m_checkWaits = 0;
    int m_applyWaits = 0;
    int m_checkWaitsLeft = 0;
    int m_applyWaitsLeft = 0;
};
