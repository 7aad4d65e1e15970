#pragma once

#include <QByteArray>
#include <QMap>

// The foil-specification block the controller keeps, and the chunked
// sessions through which it is read and written:
//   read:  "fsbg", "fsl" (length L), "fsg0" .. "fsg<n-1>" (64 bytes each), "fse"
//   write: "fsbs", "fss0" .. "fss<n-1>" (64 bytes each), "fse" with L in ASCII
// Every answer that refuses a step contains "error". Not thread safe: the
// controller guards it.
class VTNSimFoilSpecs
{
public:
    static constexpr int kChunkSize = 64;
    // The controller's room for the block.
    static constexpr int kMaxSize = 4096;

    explicit VTNSimFoilSpecs(const QByteArray& block = {});

    // Whether `name` is one of the session commands.
    static bool handles(const QByteArray& name);

    // Runs one session command with its 64-byte payload; returns the answer
    // (binary for "fsg<i>").
    QByteArray execute(const QByteArray& name, const QByteArray& payload);

    QByteArray block() const { return m_block; }
    void setBlock(const QByteArray& block) { m_block = block.left(kMaxSize); }

    // Abandons an open session without committing (the controller restarted).
    void endSession();
    bool inSession() const { return m_session != Session::None; }

private:
    enum class Session { None, Reading, Writing };

    QByteArray commit(const QByteArray& payload);

    QByteArray m_block;
    Session m_session = Session::None;
    QMap<int, QByteArray> m_written;
};
