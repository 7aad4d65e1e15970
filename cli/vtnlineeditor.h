#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The line editing of the interactive console, apart from the terminal:
// bytes typed go in, the line and the cursor come out. It knows the keys a
// shell user expects: arrows, Home/End, Delete, Backspace, Ctrl-A/E/B/F,
// Ctrl-K/U/W, Ctrl-P/N and the up/down arrows through the history, Ctrl-D
// (end of input on an empty line), Ctrl-C (drop the line), Enter.
class VTNLineEditor
{
public:
    enum Result { Editing, Accepted, EndOfInput, Interrupted };

    explicit VTNLineEditor(int maxHistory = 500);

    // Starts a new, empty line at the end of the history.
    void start();
    Result feed(char byte);
    QString line() const { return m_line; }
    int cursor() const { return m_cursor; }

    // Entered lines, oldest first; blank lines and repeats of the last are
    // not kept.
    void setHistory(const QStringList& lines);
    void addHistory(const QString& line);
    QStringList history() const { return m_history; }

private:
    Result key(char byte);
    void escape(char byte);
    void recall(int index);
    void insert(const QString& text);

    int m_maxHistory;
    QStringList m_history;
    int m_historyIndex = 0;
    QString m_pendingEdit; // the line being typed while the history is browsed
    QString m_line;
    int m_cursor = 0;
    QByteArray m_escape;   // an escape sequence so far, ESC included
    QByteArray m_utf8;     // the first bytes of a character
};
