#pragma once

#include <QString>
#include <QStringList>

class QTextStream;
class VTNClock;
class VTNConsoleCmd;
class VTNConsoleController;
class VTNDeviceManager;

// "console SERIAL": the window's console on a terminal. Lines come from
// --exec, from a pipe, or typed at a prompt with line editing and a history
// kept between runs. Each line goes to the console controller as the
// window's console sends it, and its answer is printed.
class VTNConsoleSession
{
public:
    // `clock`: the one the firmware upload waits on (null: the system's).
    VTNConsoleSession(VTNDeviceManager& manager, VTNClock* clock, const QString& serial, QTextStream& out,
                      QTextStream& err);
    ~VTNConsoleSession();

    // Runs the lines in order; non-zero when one failed (its answers are
    // printed all the same and the following lines still run).
    int runLines(const QStringList& lines);
    // Reads lines from `in` until it ends or a line says "quit".
    int runStream(QTextStream& in);
    // The prompt on the terminal of stdin; ends with "quit", "q", "close"
    // or Ctrl-D.
    int runInteractive();

    // "cmd; cmd" of --exec, split at ";".
    static QStringList splitScript(const QString& script);
    // The console's history file: the lines typed at the prompt.
    static QString historyPath();

private:
    enum class Outcome { Ok, Failed, Quit };
    // One line as the console view takes it: trimmed, empty lines skipped,
    // "quit"/"q"/"close" end, "clear" empties the history.
    Outcome runLine(const QString& line, bool echo);
    bool bindController();
    void waitForRestart();

    VTNDeviceManager& m_manager;
    QString m_serial;
    QTextStream& m_out;
    QTextStream& m_err;
    VTNConsoleController* m_console;
    bool m_interactive = false;
};
