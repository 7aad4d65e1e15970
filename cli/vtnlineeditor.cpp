/*
 * Turns single input bytes into edits of one line and its cursor, with a history to browse. feed
 * routes each byte: a pending escape sequence goes to escape, bytes of a multi-byte UTF-8
 * character are gathered until the character is whole, and the rest go to key. m_historyIndex
 * points into m_history and equals its size while the line being typed is shown; recall switches
 * m_line between history entries and m_pendingEdit. start resets all editing state for a new line.
 */
#include "vtnlineeditor.h"

namespace {

constexpr char kEscape = 0x1b;

char ctrl(char letter)
{
    // Clearing the top three bits gives the control code, e.g. 'D' (0x44) gives 0x04.
    return char(letter & 0x1f);
}

// The length of a UTF-8 sequence from its first byte; 1 for anything else.
int utf8Length(unsigned char lead)
{
    // E.g. 0xC3 matches 110xxxxx and gives 2; a stray continuation byte gives 1.
    if ((lead & 0xe0) == 0xc0)
        return 2;
    if ((lead & 0xf0) == 0xe0)
        return 3;
    if ((lead & 0xf8) == 0xf0)
        return 4;
    return 1;
}

} // namespace

VTNLineEditor::VTNLineEditor(int maxHistory)
    : m_maxHistory(maxHistory)
{
}

void VTNLineEditor::start()
{
    m_line.clear();
    m_cursor = 0;
    m_escape.clear();
    m_utf8.clear();
    m_pendingEdit.clear();
    m_historyIndex = m_history.size();
}

void VTNLineEditor::setHistory(const QStringList& lines)
{
    m_history.clear();
    for (const QString& line : lines)
        addHistory(line);
    m_historyIndex = m_history.size();
}

void VTNLineEditor::addHistory(const QString& line)
{
    // Only the last entry is compared, so "a", "b", "a" are all kept; past m_maxHistory the oldest
    // entries go.
    if (line.trimmed().isEmpty() || (!m_history.isEmpty() && m_history.last() == line))
        return;
    m_history.append(line);
    while (m_history.size() > m_maxHistory)
        m_history.removeFirst();
}

VTNLineEditor::Result VTNLineEditor::feed(char byte)
{
    // Escape sequences take priority over UTF-8 and key handling.
    if (!m_escape.isEmpty()) {
        escape(byte);
        return Editing;
    }
    const auto b = static_cast<unsigned char>(byte);
    // A continuation byte with no lead counts as length 1 and is inserted at once, decoded by
    // fromUtf8 on its own.
    if (!m_utf8.isEmpty() || b >= 0x80) {
        m_utf8.append(byte);
        if (m_utf8.size() >= utf8Length(static_cast<unsigned char>(m_utf8.at(0)))) {
            insert(QString::fromUtf8(m_utf8));
            m_utf8.clear();
        }
        return Editing;
    }
    return key(byte);
}

VTNLineEditor::Result VTNLineEditor::key(char byte)
{
    // The line stays as it is; the caller reads it through line().
    if (byte == '\r' || byte == '\n')
        return Accepted;
    if (byte == kEscape) {
        m_escape = QByteArray(1, byte);
        return Editing;
    }
    if (byte == ctrl('D')) {
        // On a non-empty line Ctrl-D deletes the character under the cursor; at the end of the
        // line it removes nothing.
        if (m_line.isEmpty())
            return EndOfInput;
        m_line.remove(m_cursor, 1);
    } else if (byte == ctrl('C')) {
        // start also moves the history position back to the bottom.
        start();
        return Interrupted;
    } else if (byte == 0x7f || byte == ctrl('H')) {
        if (m_cursor > 0)
            m_line.remove(--m_cursor, 1);
    } else if (byte == ctrl('A')) {
        m_cursor = 0;
    } else if (byte == ctrl('E')) {
        m_cursor = m_line.size();
    } else if (byte == ctrl('B')) {
        m_cursor = qMax(0, m_cursor - 1);
    } else if (byte == ctrl('F')) {
        m_cursor = qMin(int(m_line.size()), m_cursor + 1);
    } else if (byte == ctrl('K')) {
        m_line.truncate(m_cursor);
    } else if (byte == ctrl('U')) {
        m_line.remove(0, m_cursor);
        m_cursor = 0;
    } else if (byte == ctrl('W')) {
        // Skips the spaces before the cursor, then the word before them, e.g. "ab cd  " with the
        // cursor at the end leaves "ab ".
        int from = m_cursor;
        while (from > 0 && m_line.at(from - 1) == QLatin1Char(' '))
            --from;
        while (from > 0 && m_line.at(from - 1) != QLatin1Char(' '))
            --from;
        m_line.remove(from, m_cursor - from);
        m_cursor = from;
    } else if (byte == ctrl('P')) {
        recall(m_historyIndex - 1);
    } else if (byte == ctrl('N')) {
        recall(m_historyIndex + 1);
    } else if (byte >= 0x20) {
        insert(QString(QLatin1Char(byte)));
    }
    return Editing;
}

// ESC [ A..D, H, F, n~ and ESC O A..D, H, F: the cursor keys of the usual terminals.
void VTNLineEditor::escape(char byte)
{
    m_escape.append(byte);
    // The second byte decides: '[' or 'O' continues the sequence, and anything else drops both
    // bytes.
    if (m_escape.size() == 2) {
        if (byte != '[' && byte != 'O')
            m_escape.clear(); // Alt with a key: ignored
        return;
    }
    // Digits are gathered while the sequence is shorter than six bytes, and the next byte ends it,
    // e.g. ESC [ 3 ~ gives "3~"; a sequence not listed below is dropped.
    if (byte >= '0' && byte <= '9' && m_escape.size() < 6)
        return;
    const QByteArray sequence = m_escape.mid(2);
    m_escape.clear();
    if (sequence == "A")
        recall(m_historyIndex - 1);
    else if (sequence == "B")
        recall(m_historyIndex + 1);
    else if (sequence == "C")
        m_cursor = qMin(int(m_line.size()), m_cursor + 1);
    else if (sequence == "D")
        m_cursor = qMax(0, m_cursor - 1);
    else if (sequence == "H" || sequence == "1~" || sequence == "7~")
        m_cursor = 0;
    else if (sequence == "F" || sequence == "4~" || sequence == "8~")
        m_cursor = m_line.size();
    else if (sequence == "3~")
        m_line.remove(m_cursor, 1);
}

void VTNLineEditor::recall(int index)
{
    // Index equal to the size is allowed and means the line that was being typed.
    if (index < 0 || index > m_history.size() || index == m_historyIndex)
        return;
    // Saves what was typed only when the browse leaves the bottom, so moving between older entries
    // keeps it.
    if (m_historyIndex == m_history.size())
        m_pendingEdit = m_line;
    m_historyIndex = index;
    m_line = index == m_history.size() ? m_pendingEdit : m_history.at(index);
    m_cursor = m_line.size();
}

void VTNLineEditor::insert(const QString& text)
{
    m_line.insert(m_cursor, text);
    m_cursor += text.size();
}
