/*
 * Keeps a per-cell enable mask for the controller's sensor frame, plus per-column factors, all as
 * property-store settings; the frame size comes from the product info and is 0×0 for an unknown
 * product. The mask is stored as "fec r<row>", "fec c<col>" and "fec r<row> c<col>" keys, where
 * the value "0" disables that row, column or cell. mask() expands these keys into one byte per
 * cell, and setMask() packs such a mask back into keys. Binary "fec" requests ("bg" or "bs" plus
 * two digits) read or write the mask as a bit stream block by block, and "fcolsf" handles the
 * factor switch, reset and per-column percents.
 */
#include "vtnsimcells.h"

#include "vtnproducts.h"
#include "vtnsimpropertystore.h"

#include <QByteArrayList>
#include <QRegularExpression>
#include <QVector>

namespace {

const QByteArray kOk = QByteArrayLiteral("ok");
const QByteArray kMaskPrefix = QByteArrayLiteral("fec ");
const QByteArray kFactors = QByteArrayLiteral("fcolsf");

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

QByteArray rowKey(int row)
{
    return kMaskPrefix + 'r' + QByteArray::number(row);
}

QByteArray columnKey(int column)
{
    return kMaskPrefix + 'c' + QByteArray::number(column);
}

QByteArray cellKey(int row, int column)
{
    return rowKey(row) + " c" + QByteArray::number(column);
}

QByteArray factorKey(int column)
{
    return kFactors + " c" + QByteArray::number(column);
}

// "r3", "c4" or "r3 c4" after "fec ": the row and column, -1 where absent.
bool parseSelector(const QByteArray& selector, int* row, int* column)
{
    *row = -1;
    *column = -1;
    // For example, "r3 c4" gives row 3 and column 4, and "c4" gives -1 and 4. A repeated letter
    // ("r1 r2"), a bare letter, a negative number or an empty token from a double space fails.
    for (const QByteArray& token : selector.split(' ')) {
        if (token.size() < 2)
            return false;
        bool ok = false;
        const int n = token.mid(1).toInt(&ok);
        if (!ok || n < 0)
            return false;
        if (token.at(0) == 'r' && *row < 0)
            *row = n;
        else if (token.at(0) == 'c' && *column < 0)
            *column = n;
        else
            return false;
    }
    return *row >= 0 || *column >= 0;
}

} // namespace

VTNSimCells::VTNSimCells(VTNSimPropertyStore& store, int productId)
    : m_store(store)
{
    const VTNProductInfo* info = VTNProducts::find(productId);
    m_frame = info ? info->frameSize : QSize(0, 0);
}

bool VTNSimCells::isMaskRequest(const QByteArray& payload)
{
    // The index is exactly two digits, so requests reach at most index 99.
    return payload.size() >= kHeaderSize && payload.at(0) == 'b' && (payload.at(1) == 'g' || payload.at(1) == 's')
        && isDigit(payload.at(2)) && isDigit(payload.at(3));
}

std::optional<QByteArray> VTNSimCells::execute(const QByteArray& name, const QByteArray& value,
                                               const QByteArray& payload)
{
    if (name == kFactors)
        return columnFactors(value);
    if (name != "fec" || !isMaskRequest(payload))
        return std::nullopt;

    // For example, "07" gives index 7.
    const int index = (payload.at(2) - '0') * 10 + (payload.at(3) - '0');
    const int cells = m_frame.width() * m_frame.height();
    // The index may equal cells / kCellsPerRequest, which covers a last partial block. With a 0×0
    // frame, only index 0 passes.
    if (index > cells / kCellsPerRequest)
        return QByteArrayLiteral("error: request index out of range");
    return payload.at(1) == 'g' ? readRequest(index) : writeRequest(index, payload);
}

QByteArray VTNSimCells::mask() const
{
    const int w = m_frame.width();
    const int h = m_frame.height();
    // Every cell starts enabled. Only keys whose value is "0" and whose selector parses and falls
    // inside the frame clear cells; any other value is ignored.
    QByteArray cells(w * h, '\1');
    const QMap<QByteArray, QByteArray> contents = m_store.currentContents();
    // QMap keeps keys sorted, so walking from lowerBound(prefix) while keys start with "fec "
    // visits exactly the mask keys.
    for (auto it = contents.lowerBound(kMaskPrefix); it != contents.cend() && it.key().startsWith(kMaskPrefix); ++it) {
        int row = -1;
        int column = -1;
        if (it.value() != "0" || !parseSelector(it.key().mid(kMaskPrefix.size()), &row, &column))
            continue;
        // A selector beyond the frame is skipped; an absent part, -1, always passes this test.
        if (row >= h || column >= w)
            continue;
        if (row >= 0 && column >= 0) {
            cells[column + row * w] = '\0';
        } else if (row >= 0) {
            for (int c = 0; c < w; ++c)
                cells[c + row * w] = '\0';
        } else {
            for (int r = 0; r < h; ++r)
                cells[column + r * w] = '\0';
        }
    }
    return cells;
}

// Whole rows and columns become line entries, the rest cell entries, so
// that the text "fec" queries of lines answer as before.
void VTNSimCells::setMask(const QByteArray& cells)
{
    const int w = m_frame.width();
    const int h = m_frame.height();
    // A mask of the wrong size is ignored without an answer.
    if (cells.size() != w * h)
        return;
    const QMap<QByteArray, QByteArray> contents = m_store.currentContents();
    // The loop runs over a copy of the contents, so removing keys from the store cannot disturb
    // it.
    for (auto it = contents.lowerBound(kMaskPrefix); it != contents.cend() && it.key().startsWith(kMaskPrefix); ++it)
        m_store.removeValue(it.key());

    // A row or column is off only when all its cells are zero. For example, in a 3×2 frame with
    // row 1 all zero, only "fec r1" = "0" is stored for that row. A cell key is written only when
    // neither its row nor its column is off.
    QVector<bool> rowOff(h, true);
    QVector<bool> columnOff(w, true);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (cells.at(c + r * w) != 0) {
                rowOff[r] = false;
                columnOff[c] = false;
            }
        }
    }
    for (int r = 0; r < h; ++r) {
        if (rowOff.at(r))
            m_store.setValue(rowKey(r), "0");
    }
    for (int c = 0; c < w; ++c) {
        if (columnOff.at(c))
            m_store.setValue(columnKey(c), "0");
    }
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (cells.at(c + r * w) == 0 && !rowOff.at(r) && !columnOff.at(c))
                m_store.setValue(cellKey(r, c), "0");
        }
    }
}

QByteArray VTNSimCells::readRequest(int index) const
{
    const QByteArray cells = mask();
    QByteArray answer(kBlockSize, '\0');
    answer[0] = 'b';
    answer[1] = 'g';
    // The answer echoes the request index as two digits.
    answer[2] = char('0' + index / 10);
    answer[3] = char('0' + index % 10);
    for (int byte = 0; byte < kStreamBytesPerRequest; ++byte) {
        quint8 bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
            // Bit k maps to cell k in row-major order (column + row × width), least significant
            // bit first; for example, bit 3 of byte 0 in request 0 is cell 3. Bits past the frame
            // read as 0.
            const int k = (index * kStreamBytesPerRequest + byte) * 8 + bit;
            if (k < cells.size() && cells.at(k) != 0)
                bits |= quint8(1u << bit);
        }
        answer[kHeaderSize + byte] = char(bits);
    }
    return answer;
}

QByteArray VTNSimCells::writeRequest(int index, const QByteArray& payload)
{
    // A write is read-modify-write: it starts from the current mask, overwrites only the bits this
    // request covers, then rewrites every key through setMask().
    QByteArray cells = mask();
    QByteArray block = payload.left(kBlockSize);
    // A short payload is padded with zeros, so its missing bits disable their cells.
    block.append(QByteArray(kBlockSize - block.size(), '\0'));
    for (int byte = 0; byte < kStreamBytesPerRequest; ++byte) {
        const quint8 bits = quint8(block.at(kHeaderSize + byte));
        for (int bit = 0; bit < 8; ++bit) {
            const int k = (index * kStreamBytesPerRequest + byte) * 8 + bit;
            // Bits past the frame are ignored.
            if (k < cells.size())
                cells[k] = char((bits >> bit) & 1);
        }
    }
    setMask(cells);
    return kOk;
}

int VTNSimCells::factor(int column) const
{
    const QByteArray held = m_store.value(factorKey(column));
    // With no key, the column has the default factor; a held value that is not a number gives 0.
    return held.isNull() ? kDefaultFactor : held.toInt();
}

bool VTNSimCells::factorsEnabled() const
{
    // The switch counts as on only when the key holds exactly "1".
    return m_store.value(kFactors) == "1";
}

QByteArray VTNSimCells::columnFactors(const QByteArray& value)
{
    const QByteArray text = value.simplified();
    // An empty or blank value queries the switch.
    if (text.isEmpty())
        return factorsEnabled() ? "1" : "0";
    // Switching off removes the key rather than storing "0".
    if (text == "1" || text == "0") {
        if (text == "1")
            m_store.setValue(kFactors, "1");
        else
            m_store.removeValue(kFactors);
        return text;
    }
    // "r" removes every per-column key. The switch key "fcolsf" has no trailing space, so it is
    // kept.
    if (text == "r") {
        const QMap<QByteArray, QByteArray> contents = m_store.currentContents();
        const QByteArray prefix = kFactors + ' ';
        for (auto it = contents.lowerBound(prefix); it != contents.cend() && it.key().startsWith(prefix); ++it)
            m_store.removeValue(it.key());
        return kOk;
    }

    // Matches a column of up to 5 digits with an optional percent. "c2 150" sets column 2 to 150
    // if that does not exceed kMaxFactor, and "c2" alone only queries; simplified() has already
    // collapsed extra spaces.
    static const QRegularExpression pattern(QStringLiteral("^c(\\d{1,5})(?: (\\d{1,5}))?$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return VTNSimPropertyStore::kErrorInvalid;
    const int column = m.capturedRef(1).toInt();
    if (column >= m_frame.width())
        return VTNSimPropertyStore::kErrorRange;
    if (!m.capturedRef(2).isEmpty()) {
        const int percent = m.capturedRef(2).toInt();
        if (percent > kMaxFactor)
            return VTNSimPropertyStore::kErrorRange;
        // Setting the default percent removes the key, so the store holds only factors that differ
        // from the default.
        if (percent == kDefaultFactor)
            m_store.removeValue(factorKey(column));
        else
            m_store.setValue(factorKey(column), QByteArray::number(percent));
    }
    // Both a set and a query answer with the factor now in effect for the column.
    return QByteArray::number(factor(column));
}
