/*
 * Holds the foil-specification block and runs the session commands against it. A begin command
 * opens a read or write session. Chunk reads slice the block, and chunk writes collect padded
 * chunks in m_written keyed by index. The end command passes a write session to commit, which
 * replaces the block only if the chunks and the announced length agree, and then clears the
 * session.
 */
#include "vtnsimfoilspecs.h"

#include <QRegularExpression>

namespace {

const QByteArray kOk = QByteArrayLiteral("ok");

// "fsg<i>" and "fss<i>": the letter and the chunk index, or -1.
int chunkIndex(const QByteArray& name, char kind)
{
    // At most five digits, so the index fits an int: "fsg" with no digits, or with six digits,
    // gives -1.
    static const QRegularExpression pattern(QStringLiteral("^fs([gs])(\\d{1,5})$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(name));
    if (!m.hasMatch() || m.capturedRef(1).at(0) != QLatin1Char(kind))
        return -1;
    return m.capturedRef(2).toInt();
}

QByteArray zeroTerminated(const QByteArray& payload)
{
    // The length sent with "fse" arrives in a zero-padded payload; everything from the first zero
    // byte on is dropped before parsing.
    const int end = payload.indexOf('\0');
    return end < 0 ? payload : payload.left(end);
}

} // namespace

VTNSimFoilSpecs::VTNSimFoilSpecs(const QByteArray& block)
    : m_block(block.left(kMaxSize))
{
}

bool VTNSimFoilSpecs::handles(const QByteArray& name)
{
    return name == "fsbg" || name == "fsbs" || name == "fsl" || name == "fse" || chunkIndex(name, 'g') >= 0
        || chunkIndex(name, 's') >= 0;
}

void VTNSimFoilSpecs::endSession()
{
    m_session = Session::None;
    m_written.clear();
}

QByteArray VTNSimFoilSpecs::execute(const QByteArray& name, const QByteArray& payload)
{
    // A new begin abandons an unfinished session: the tool may have given up
    // half-way, and the controller must not stay stuck in it.
    if (name == "fsbg" || name == "fsbs") {
        endSession();
        m_session = name == "fsbg" ? Session::Reading : Session::Writing;
        return kOk;
    }
    if (name == "fse") {
        if (m_session == Session::None)
            return QByteArrayLiteral("error: no session");
        // A read session ends with a plain "ok". The session ends even when commit refuses, so a
        // refused write discards its chunks and the block stays as it was.
        const QByteArray answer = m_session == Session::Writing ? commit(payload) : kOk;
        endSession();
        return answer;
    }
    if (name == "fsl") {
        if (m_session != Session::Reading)
            return QByteArrayLiteral("error: no read session");
        return QByteArray::number(m_block.size());
    }
    if (const int i = chunkIndex(name, 'g'); i >= 0) {
        if (m_session != Session::Reading)
            return QByteArrayLiteral("error: no read session");
        // With a 100-byte block, fsg0 and fsg1 are served (fsg1 is bytes 64..99 plus 28 zero
        // bytes) and fsg2 is refused.
        if (qint64(i) * kChunkSize >= m_block.size())
            return QByteArrayLiteral("error: chunk out of range");
        QByteArray chunk = m_block.mid(i * kChunkSize, kChunkSize);
        chunk.append(QByteArray(kChunkSize - chunk.size(), '\0'));
        return chunk;
    }
    if (const int i = chunkIndex(name, 's'); i >= 0) {
        if (m_session != Session::Writing)
            return QByteArrayLiteral("error: no write session");
        // The bound is kMaxSize, not the current block, so indices 0..63 are accepted. Writing the
        // same index again replaces the earlier chunk.
        if ((i + 1) * kChunkSize > kMaxSize)
            return QByteArrayLiteral("error: chunk out of range");
        QByteArray chunk = payload.left(kChunkSize);
        chunk.append(QByteArray(kChunkSize - chunk.size(), '\0'));
        m_written.insert(i, chunk);
        return kOk;
    }
    return QByteArrayLiteral("error: unknown step");
}

QByteArray VTNSimFoilSpecs::commit(const QByteArray& payload)
{
    bool ok = false;
    const int length = zeroTerminated(payload).trimmed().toInt(&ok);
    if (!ok || length < 0 || length > kMaxSize)
        return QByteArrayLiteral("error: length");
    // QMap keys are sorted and non-negative, so n keys whose last is n-1 can only be 0..n-1.
    const int chunks = m_written.size();
    // The chunks must run 0 .. n-1 without a gap, and the length must end in
    // the last of them.
    const bool contiguous = chunks == 0 || m_written.lastKey() == chunks - 1;
    // Rounds up: length 130 needs 3 chunks (0, 1, 2), and length 0 needs none.
    const int expectedChunks = (length + kChunkSize - 1) / kChunkSize;
    if (!contiguous || expectedChunks != chunks)
        return QByteArrayLiteral("error: length");
    QByteArray block;
    for (const QByteArray& chunk : qAsConst(m_written))
        block.append(chunk);
    // The padding of the last chunk is cut off: with length 130, the 192 collected bytes become
    // 130.
    m_block = block.left(length);
    return kOk;
}
