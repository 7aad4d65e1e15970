/*
 * Packs a controller's carried settings and cell mask into a checked, compressed blob, and
 * simulates the firmware commands that stream such a blob out and back in. blob builds the bytes
 * from the property store and the cells. decode and acceptEntry check an incoming blob line by
 * line, and apply writes it back only after all of it has passed. One of two command dialects,
 * chosen in the constructor, drives this through a session: a read snapshots the blob, a write
 * gathers chunks, and endSession drops both.
 */
#include "vtnsimsettingsblob.h"

#include "vtnproducts.h"
#include "vtnsimcells.h"
#include "vtnsimpropertystore.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtEndian>

namespace {

const QByteArray kOk = QByteArrayLiteral("ok");
const QByteArray kWait = QByteArrayLiteral("Wait");
// Header layout: 8-byte magic, then the product id and payload length as little-endian 32-bit
// words at offsets 8 and 12, then the 20-byte SHA-1 of the compressed payload, 36 bytes in all.
const QByteArray kMagic = QByteArrayLiteral("VTNSBLOB");
constexpr int kProductOffset = 8;
constexpr int kLengthOffset = 12;
constexpr int kHashOffset = 16;
constexpr int kHashSize = 20;
constexpr int kHeaderSize = kHashOffset + kHashSize;
// Settings the store adds at run time and the blob carries.
const QByteArrayList kRunTimeSettings = {"fec", "fcolsf", "cmatrix"};
// cmatrix takes zones 0 to 24, each exactly 52 bytes written as 104 hex digits; fcolsf column
// factors run from 0 to 199.
constexpr int kMaxZones = 25;
constexpr int kZoneHexSize = 52 * 2;
constexpr int kMaxFactor = 199;
// The whole cell mask, one bit a cell (set: enabled), in base 64.
const QByteArray kMaskEntry = QByteArrayLiteral("fec mask");

// Cell k goes to bit k%8 of byte k/8, and any nonzero cell sets its bit; 10 cells pack into 2
// bytes, with cell 9 as bit 1 of byte 1.
QByteArray packMask(const QByteArray& cells)
{
    QByteArray bits((cells.size() + 7) / 8, '\0');
    for (int k = 0; k < cells.size(); ++k) {
        if (cells.at(k) != 0)
            bits[k / 8] = char(bits.at(k / 8) | (1 << (k % 8)));
    }
    return bits.toBase64();
}

// Reverses packMask: each of the first `cells` bits becomes a byte 0 or 1.
QByteArray unpackMask(const QByteArray& text, int cells)
{
    const QByteArray bits = QByteArray::fromBase64(text);
    QByteArray mask(cells, '\0');
    for (int k = 0; k < cells; ++k)
        mask[k] = char((bits.at(k / 8) >> (k % 8)) & 1);
    return mask;
}

QByteArray hashOf(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

QByteArray zeroTerminated(const QByteArray& payload)
{
    const int end = payload.indexOf('\0');
    return end < 0 ? payload : payload.left(end);
}

// Always returns kChunkSize bytes: a short or empty tail is padded with zeros, so the last chunk
// of a stream carries padding that the reader cuts off by length.
QByteArray chunkOf(const QByteArray& data, int offset)
{
    QByteArray chunk = data.mid(offset, VTNSimSettingsBlob::kChunkSize);
    chunk.append(QByteArray(VTNSimSettingsBlob::kChunkSize - chunk.size(), '\0'));
    return chunk;
}

// The number after `prefix` in a command name, or -1.
int numberAfter(const QByteArray& name, const char* prefix, int digits)
{
    // Only 1 to `digits` decimal digits may follow the prefix: with "sbg" and 5 digits, "sbg12"
    // gives 12, while "sbg", "sbg1x" and "sbg123456" give -1.
    const QByteArray p(prefix);
    if (!name.startsWith(p))
        return -1;
    const QByteArray rest = name.mid(p.size());
    if (rest.isEmpty() || rest.size() > digits)
        return -1;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return -1;
    }
    return rest.toInt();
}

bool isHex(const QByteArray& text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// "r3", "c4", "r3 c4": a row and column within the frame.
bool validCellSelector(const QByteArray& selector, const QSize& frame)
{
    // Either part may be missing but not both. The optional space lets "r3 c4" through, and a lone
    // " c4" also matches, which the last check rejects. In a frame 10 wide and 8 high, "r7 c9"
    // passes and "r8" fails.
    static const QRegularExpression pattern(QStringLiteral("^(?:r(\\d{1,5}))?(?: ?c(\\d{1,5}))?$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(selector));
    if (!m.hasMatch() || (m.capturedRef(1).isEmpty() && m.capturedRef(2).isEmpty()))
        return false;
    if (!m.capturedRef(1).isEmpty() && m.capturedRef(1).toInt() >= frame.height())
        return false;
    if (!m.capturedRef(2).isEmpty() && m.capturedRef(2).toInt() >= frame.width())
        return false;
    return !selector.startsWith(' ');
}

} // namespace

VTNSimSettingsBlob::VTNSimSettingsBlob(VTNSimPropertyStore& store, VTNSimCells& cells, int productId,
                                       const QByteArray& settingsVersion)
    : m_store(store)
    , m_cells(cells)
    , m_productId(productId)
{
    const VTNProductInfo* info = VTNProducts::find(productId);
    m_frame = info ? info->frameSize : QSize(0, 0);
    // Family 1 takes the Palvo commands outright. Other known products get the Kesto commands only
    // from settings version 2.4 on, so "2.4" and "3" qualify and "2.3" does not. An unknown
    // product gets neither, and execute then answers nothing.
    const bool palvo = info && info->family == 1;
    // ORVA firmware streams its settings from settings version 2.4 on.
    const QByteArrayList parts = settingsVersion.trimmed().split('.');
    const int major = parts.value(0).toInt();
    const int minor = parts.size() == 2 ? parts.at(1).toInt() : 0;
    m_palvoCommands = palvo;
    m_kestoCommands = info && !palvo && (major > 2 || (major == 2 && minor >= 4));
}

void VTNSimSettingsBlob::endSession()
{
    // The wait counters are left alone here; opening a write session resets them.
    m_session = Session::None;
    m_outgoing.clear();
    m_chunks.clear();
    m_incoming.clear();
    m_checked.reset();
}

void VTNSimSettingsBlob::setLoadWaits(int checkWaits, int applyWaits)
{
    m_checkWaits = qMax(0, checkWaits);
    m_applyWaits = qMax(0, applyWaits);
    m_checkWaitsLeft = m_checkWaits;
    m_applyWaitsLeft = m_applyWaits;
}

std::optional<QByteArray> VTNSimSettingsBlob::execute(const QByteArray& name, const QByteArray& payload)
{
    // nullopt means the name is not a settings-blob command of this controller's dialect.
    if (m_kestoCommands)
        return executeKesto(name, payload);
    if (m_palvoCommands)
        return executePalvo(name, payload);
    return std::nullopt;
}

// --- the blob -----------------------------------------------------------------------------

bool VTNSimSettingsBlob::isCarried(const QByteArray& key) const
{
    // A key's base is the word before its first space, so "fcolsf c3" is judged as fcolsf. A
    // defined property travels only when it is persistent and writable; an undefined key travels
    // only when its base is a run-time setting.
    const int space = key.indexOf(' ');
    const QByteArray base = space < 0 ? key : key.left(space);
    if (const VTNSimPropertyDefinition* definition = m_store.definition(base))
        return definition->persistent && !definition->readOnly;
    return kRunTimeSettings.contains(base);
}

QByteArray VTNSimSettingsBlob::blob() const
{
    QByteArray text;
    const QMap<QByteArray, QByteArray> contents = m_store.currentContents();
    // QMap iterates in key order, so the same settings give the same text, blob and key.
    // Percent-encoding keeps '=' and newlines in a key or value from breaking the
    // one-entry-per-line form.
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        // Single "fec" cell entries are left out because the whole mask travels as one entry.
        if (isCarried(it.key()) && !it.key().startsWith("fec "))
            text += it.key().toPercentEncoding() + '=' + it.value().toPercentEncoding() + '\n';
    }
    const QByteArray mask = m_cells.mask();
    // The mask is written only when some cell is disabled.
    if (mask.contains('\0'))
        text += kMaskEntry.toPercentEncoding() + '=' + packMask(mask).toPercentEncoding() + '\n';
    const QByteArray packed = qCompress(text, 9);
    QByteArray header(kHeaderSize, '\0');
    header.replace(0, kMagic.size(), kMagic);
    qToLittleEndian<quint32>(quint32(m_productId), header.data() + kProductOffset);
    qToLittleEndian<quint32>(quint32(packed.size()), header.data() + kLengthOffset);
    header.replace(kHashOffset, kHashSize, hashOf(packed));
    return header + packed;
}

QByteArray VTNSimSettingsBlob::keyOf(const QByteArray& blob) const
{
    // Gives the product id, a dash and the first 16 hex digits of the blob's SHA-1, so the same
    // bytes under another product give another key.
    return QByteArray::number(m_productId) + '-' + hashOf(blob).toHex().left(16);
}

bool VTNSimSettingsBlob::acceptEntry(const QByteArray& key, const QByteArray& value, QByteArray* held) const
{
    const int space = key.indexOf(' ');
    const QByteArray base = space < 0 ? key : key.left(space);
    const QByteArray selector = space < 0 ? QByteArray() : key.mid(space + 1);
    if (const VTNSimPropertyDefinition* definition = m_store.definition(base)) {
        // A defined property must be persistent and writable, and must have a selector exactly
        // when its definition lists keys; that selector must be one of the keys.
        if (!definition->persistent || definition->readOnly || definition->keys.isEmpty() != selector.isEmpty())
            return false;
        if (!selector.isEmpty() && !definition->keys.contains(selector))
            return false;
        QByteArrayList tokens = value.split(' ');
        // An empty value has no tokens, which only definitions without numbers accept; normalise
        // then writes the store's own form of the value into held.
        if (value.isEmpty())
            tokens.clear();
        if (tokens.isEmpty() && !definition->numbers.isEmpty())
            return false;
        return VTNSimPropertyStore::normalise(*definition, tokens, held);
    }
    // Tested before the fec branch, whose base it shares. The value must decode to exactly
    // (cells+7)/8 bytes and re-encode to the same text; a 10 by 8 frame needs 10 bytes.
    if (key == kMaskEntry) {
        *held = value;
        const int cells = m_frame.width() * m_frame.height();
        const QByteArray bits = QByteArray::fromBase64(value);
        return bits.size() == (cells + 7) / 8 && bits.toBase64() == value;
    }
    if (base == "fec") {
        *held = value;
        // A cell entry may only disable a cell.
        return value == "0" && validCellSelector(selector, m_frame);
    }
    if (base == "fcolsf") {
        *held = value;
        // A bare fcolsf holds only 1; with cN it holds a factor from 0 to 199 for a column inside
        // the frame.
        if (selector.isEmpty())
            return value == "1";
        bool okColumn = false;
        bool okValue = false;
        const int column = selector.startsWith('c') ? selector.mid(1).toInt(&okColumn) : -1;
        const int percent = value.toInt(&okValue);
        return okColumn && okValue && column >= 0 && column < m_frame.width() && percent >= 0 && percent <= kMaxFactor;
    }
    if (base == "cmatrix") {
        *held = value;
        bool ok = false;
        const int zone = selector.toInt(&ok);
        return ok && zone >= 0 && zone < kMaxZones && value.size() == kZoneHexSize && isHex(value);
    }
    return false;
}

bool VTNSimSettingsBlob::decode(const QByteArray& blob, QMap<QByteArray, QByteArray>* entries, QByteArray* why) const
{
    // Checks run in order: magic, product, exact length, payload SHA-1, then decompression, where
    // an empty result counts as damage.
    if (blob.size() < kHeaderSize || !blob.startsWith(kMagic)) {
        *why = "error: not a settings blob";
        return false;
    }
    const quint32 product = qFromLittleEndian<quint32>(blob.constData() + kProductOffset);
    if (product != quint32(m_productId)) {
        *why = "error: settings of product " + QByteArray::number(product);
        return false;
    }
    const quint32 length = qFromLittleEndian<quint32>(blob.constData() + kLengthOffset);
    if (length != quint32(blob.size() - kHeaderSize)) {
        *why = "error: settings length";
        return false;
    }
    const QByteArray packed = blob.mid(kHeaderSize);
    if (hashOf(packed) != blob.mid(kHashOffset, kHashSize)) {
        *why = "error: settings damaged";
        return false;
    }
    const QByteArray text = qUncompress(packed);
    if (text.isEmpty()) {
        *why = "error: settings damaged";
        return false;
    }
    entries->clear();
    // One bad line fails the whole decode, and apply then changes nothing. A line without '=' or
    // with an empty key is unknown, and a repeated key keeps its last value.
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const int equals = line.indexOf('=');
        const QByteArray key = QByteArray::fromPercentEncoding(line.left(equals));
        const QByteArray value = QByteArray::fromPercentEncoding(line.mid(equals + 1));
        QByteArray held;
        if (equals <= 0 || !acceptEntry(key, value, &held)) {
            *why = "error: unknown setting " + key.left(24);
            return false;
        }
        entries->insert(key, held);
    }
    if (entries->isEmpty()) {
        *why = "error: no settings";
        return false;
    }
    return true;
}

bool VTNSimSettingsBlob::apply(const QByteArray& blob, QByteArray* why)
{
    QMap<QByteArray, QByteArray> entries;
    // Decoding first means a rejected blob leaves the store and the mask untouched.
    if (!decode(blob, &entries, why))
        return false;
    // Run-time entries the blob does not hold are at their defaults.
    const QMap<QByteArray, QByteArray> contents = m_store.currentContents();
    // Only undefined run-time keys are cleared; defined properties missing from the blob keep
    // their current values.
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const int space = it.key().indexOf(' ');
        const QByteArray base = space < 0 ? it.key() : it.key().left(space);
        if (!m_store.definition(base) && kRunTimeSettings.contains(base))
            m_store.removeValue(it.key());
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() != kMaskEntry)
            m_store.setValue(it.key(), it.value());
    }
    // The mask entry goes to the cells, unpacked to one byte per cell of the product's frame, and
    // never into the store.
    const auto mask = entries.constFind(kMaskEntry);
    if (mask != entries.cend())
        m_cells.setMask(unpackMask(*mask, m_frame.width() * m_frame.height()));
    return true;
}

// --- ORVA commands ---------------------------------------------------------------------------

std::optional<QByteArray> VTNSimSettingsBlob::executeKesto(const QByteArray& name, const QByteArray& payload)
{
    if (name == "sbb") {
        endSession();
        m_session = Session::Reading;
        // A read snapshots the blob once, so chunk reads see one blob even if settings change
        // meanwhile.
        m_outgoing = blob();
        return kOk;
    }
    const int get = numberAfter(name, "sbg", 5);
    const int put = numberAfter(name, "sbs", 5);
    // Names of other commands drop out before the session check, so only this dialect's commands
    // answer "no session".
    if (name != "sbl" && name != "sbk" && name != "sbe" && get < 0 && put < 0)
        return std::nullopt;
    // Chunk writes are accepted in any open session, and in this dialect only sbb opens one.
    if (m_session == Session::None)
        return QByteArrayLiteral("error: no session");
    if (name == "sbl")
        return QByteArray::number(m_outgoing.size());
    if (name == "sbk")
        return keyOf(m_outgoing);
    if (get >= 0) {
        // sbgN is chunk N at byte N*kChunkSize, computed in 64 bits because N can reach 99999; a
        // chunk that starts at or past the end is out of range.
        if (qint64(get) * kChunkSize >= m_outgoing.size())
            return QByteArrayLiteral("error: chunk out of range");
        return chunkOf(m_outgoing, get * kChunkSize);
    }
    if (put >= 0) {
        // Chunks are kept padded and by index, so they may come in any order and a repeated index
        // overwrites; each chunk must end within kMaxSize.
        if ((qint64(put) + 1) * kChunkSize > kMaxSize)
            return QByteArrayLiteral("error: chunk out of range");
        m_chunks.insert(put, chunkOf(payload, 0));
        return kOk;
    }
    // "sbe": a zero first byte ends a read, "KEY L" commits.
    const QByteArray text = zeroTerminated(payload);
    const QByteArray answer = text.isEmpty() ? kOk : commit(text);
    // The session ends whether or not the commit succeeds.
    endSession();
    return answer;
}

QByteArray VTNSimSettingsBlob::commit(const QByteArray& text)
{
    const QByteArrayList parts = text.split(' ');
    bool ok = false;
    const int length = parts.size() == 2 ? parts.at(1).toInt(&ok) : 0;
    if (!ok || length <= 0 || length > kMaxSize)
        return QByteArrayLiteral("error: length");
    const int chunks = (length + kChunkSize - 1) / kChunkSize;
    // With unique map keys, the right count plus a first key of 0 and a last key of chunks-1
    // proves that every chunk arrived; a length of two and a half chunks needs exactly chunks 0, 1
    // and 2.
    if (m_chunks.size() != chunks || m_chunks.firstKey() != 0 || m_chunks.lastKey() != chunks - 1)
        return QByteArrayLiteral("error: length");
    QByteArray received;
    for (const QByteArray& chunk : qAsConst(m_chunks))
        received.append(chunk);
    // Truncating to the length cuts the last chunk's zero padding before the key is compared.
    received.truncate(length);
    if (parts.at(0) != keyOf(received))
        return QByteArrayLiteral("error: key");
    QByteArray why;
    return apply(received, &why) ? kOk : why;
}

// --- Palvo commands ----------------------------------------------------------------------------

std::optional<QByteArray> VTNSimSettingsBlob::executePalvo(const QByteArray& name, const QByteArray& payload)
{
    if (name == "sbsb0000") {
        endSession();
        m_session = Session::Reading;
        m_outgoing = blob();
        return kOk;
    }
    if (name == "sblb0000") {
        endSession();
        m_session = Session::Writing;
        m_checkWaitsLeft = m_checkWaits;
        m_applyWaitsLeft = m_applyWaits;
        return kOk;
    }
    // The four digits after sbsr are a byte offset, not a chunk index, and need not be aligned;
    // the 8-character check keeps names such as "sbsr12" out.
    const int read = numberAfter(name, "sbsr", 4);
    const int write = numberAfter(name, "sblw", 4);
    const bool check = name == "sblt0000";
    const bool finish = name == "sble" || name == "sble0000";
    const bool size = name == "sbss0000";
    const bool end = name == "sbse0000";
    if ((read >= 0 || size || end) && name.size() != 8)
        return std::nullopt;
    if (read < 0 && write < 0 && !check && !finish && !size && !end)
        return std::nullopt;

    if (read >= 0 || size || end) {
        if (m_session != Session::Reading)
            return QByteArrayLiteral("error: no read session");
        if (size)
            return QByteArray::number(m_outgoing.size());
        if (end) {
            endSession();
            return kOk;
        }
        // A read that starts inside the blob returns a full chunk, zero-padded past the end.
        if (read >= m_outgoing.size())
            return QByteArrayLiteral("error: offset out of range");
        return chunkOf(m_outgoing, read);
    }

    if (m_session != Session::Writing)
        return QByteArrayLiteral("error: no write session");
    if (write >= 0) {
        // sblwNNNN must be chunk-aligned and end within kMaxSize; incoming grows with zeros, so
        // offsets that were skipped read as zeros.
        if (name.size() != 8 || write % kChunkSize != 0 || write + kChunkSize > kMaxSize)
            return QByteArrayLiteral("error: offset out of range");
        if (m_incoming.size() < write + kChunkSize)
            m_incoming.append(QByteArray(write + kChunkSize - m_incoming.size(), '\0'));
        m_incoming.replace(write, kChunkSize, chunkOf(payload, 0));
        m_checked.reset();
        return kOk;
    }

    // The blob received: as long as its header says, within what arrived.
    QByteArray received = m_incoming;
    // Written chunks leave zero padding after the blob; the header's length cuts it off when it
    // fits, and otherwise the bytes stay whole for decode to reject.
    if (received.size() >= kHeaderSize) {
        const quint32 length = qFromLittleEndian<quint32>(received.constData() + kLengthOffset);
        if (length <= quint32(received.size() - kHeaderSize))
            received.truncate(kHeaderSize + int(length));
    }
    // A check answers "Wait" for the set number of polls, then decodes without touching the store;
    // the session stays open for more writes or the finish.
    if (check) {
        if (m_checkWaitsLeft > 0) {
            --m_checkWaitsLeft;
            return kWait;
        }
        QMap<QByteArray, QByteArray> entries;
        QByteArray why;
        m_checked = decode(received, &entries, &why) ? QByteArrayLiteral("Checked") : why;
        return *m_checked;
    }
    // The finish waits in the same way, then applies and ends the session whether it succeeds or
    // fails.
    if (m_applyWaitsLeft > 0) {
        --m_applyWaitsLeft;
        return kWait;
    }
    QByteArray why;
    const QByteArray answer = apply(received, &why) ? QByteArrayLiteral("Finished") : why;
    endSession();
    return answer;
}
