/*
 * Runs console lines against one controller, chosen by serial, from a list of lines, from a text
 * stream, or from an interactive raw-mode terminal with line editing and history saved between
 * runs. Each line goes through runLine. It rebinds the controller with bindController and hands
 * the line to VTNConsoleController::execute. If the resulting command has not finished, it waits
 * for it in a nested event loop, then prints its result. After a successful dreset, waitForRestart
 * drops the binding once the device leaves, so the next line searches again. The manager's
 * deviceRemoved signal clears the binding before the device object is deleted.
 */
#include "vtnconsolesession.h"

#include "vtnconsolecmd.h"
#include "vtnconsolecontroller.h"
#include "vtndevicemanager.h"
#include "vtnlineeditor.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <termios.h>
#include <unistd.h>

namespace {

// Follows the serial both in the interactive prompt and in echoed lines, as in "SERIAL $ help".
const QString kPromptEnd = QStringLiteral(" $ ");
// How long a line waits for its controller to come back from a restart.
constexpr int kReturnWaitMs = 15000;

// Raw input for the line editor while a line is typed; the terminal gets
// its settings back in every case, before a command runs.
class RawTerminal
{
public:
    RawTerminal()
    {
        // When standard input is not a terminal, tcgetattr fails and m_ok stays false, so the
        // destructor restores nothing.
        m_ok = tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (!m_ok)
            return;
        termios raw = m_saved;
        // Without ICANON, bytes arrive one at a time without waiting for Enter. Without ECHO,
        // redraw alone draws the line. Without ISIG, control keys reach the editor as bytes
        // instead of raising signals.
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
        // IXON off passes Ctrl-S and Ctrl-Q through, and ICRNL off keeps Enter as a carriage
        // return.
        raw.c_iflag &= tcflag_t(~(IXON | ICRNL));
        // A read blocks until at least one byte is available, with no timeout.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSAFLUSH discards unread input. m_ok stays true only if the change took effect, so the
        // settings are restored only after they were changed.
        m_ok = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    }
    ~RawTerminal()
    {
        if (m_ok)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    bool isOk() const { return m_ok; }

private:
    termios m_saved{};
    bool m_ok = false;
};

} // namespace

VTNConsoleSession::VTNConsoleSession(VTNDeviceManager& manager, VTNClock* clock, const QString& serial,
                                     QTextStream& out, QTextStream& err)
    : m_manager(manager)
    , m_serial(serial)
    , m_out(out)
    , m_err(err)
    , m_console(new VTNConsoleController)
{
    m_console->setDeviceManager(&manager);
    m_console->setClock(clock);
    // A removed controller is let go at once, before its object is deleted.
    QObject::connect(&m_manager, &VTNDeviceManager::deviceRemoved, m_console, [this](VTNDevice* gone) {
        if (gone == m_console->device())
            m_console->setDevice(nullptr);
    });
    // The download's progress at the prompt, in steps of ten percent.
    QObject::connect(m_console, &VTNConsoleController::progressChanged, m_console, [this] {
        const int percent = m_console->progress();
        // Only whole tens above zero are shown, so 10 and 20 are printed while 0 and 35 are not.
        // Each one overwrites the last on the same line.
        if (m_interactive && percent % 10 == 0 && percent > 0) {
            m_out << "\r" << percent << " %";
            m_out.flush();
        }
    });
}

VTNConsoleSession::~VTNConsoleSession()
{
    delete m_console;
}

QStringList VTNConsoleSession::splitScript(const QString& script)
{
    // Pieces are not trimmed here. "a;;b" gives three lines, and the empty middle one does nothing
    // in runLine.
    return script.split(QLatin1Char(';'));
}

QString VTNConsoleSession::historyPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("console_history"));
}

// The controller goes when it restarts (into its loader or back) and
// returns under the same serial: each line finds it again.
bool VTNConsoleSession::bindController()
{
    // Delivers pending insert and remove signals first, so a binding already cleared by
    // deviceRemoved is seen before the search.
    QCoreApplication::processEvents();
    const auto find = [this] {
        for (VTNDevice* device : m_manager.devices()) {
            if (device->serialNumber().compare(m_serial, Qt::CaseInsensitive) == 0)
                m_console->setDevice(device);
        }
        return m_console->device() != nullptr;
    };
    // An existing binding is kept as it is; find only ever sets a device and never clears one.
    if (m_console->device() || find())
        return true;
    // A restart takes a moment; the wait is bounded.
    QEventLoop loop;
    // Every inserted device triggers a new search. The wait ends when the serial reappears or
    // after kReturnWaitMs.
    QObject::connect(&m_manager, &VTNDeviceManager::deviceInserted, &loop, [&loop, &find] {
        if (find())
            loop.quit();
    });
    QTimer::singleShot(kReturnWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return find();
}

VTNConsoleSession::Outcome VTNConsoleSession::runLine(const QString& typed, bool echo)
{
    const QString line = typed.trimmed();
    if (line.isEmpty())
        return Outcome::Ok;
    // These words are handled before any binding, so they work with no controller attached, and
    // they are never echoed.
    if (line == QLatin1String("quit") || line == QLatin1String("q") || line == QLatin1String("close"))
        return Outcome::Quit;
    if (line == QLatin1String("clear")) {
        m_console->clear();
        return Outcome::Ok;
    }
    // Echo makes scripted output read like a typed session. The interactive path passes false
    // because the line is already on screen.
    if (echo)
        m_out << m_serial << kPromptEnd << line << "\n";
    if (!bindController()) {
        m_out << "error: no controller with serial " << m_serial << " is attached\n";
        m_out.flush();
        return Outcome::Failed;
    }
    m_console->execute(line);
    // The command just executed is the last history entry. value() gives null on an empty history,
    // which counts as a failure.
    VTNConsoleCmd* entry = m_console->history().value(m_console->history().size() - 1);
    if (!entry)
        return Outcome::Failed;
    if (!entry->isFinished()) {
        // A firmware upload: its progress and end come from the engine, which bounds every wait.
        QEventLoop loop;
        QObject::connect(entry, &VTNConsoleCmd::finishedChanged, &loop, &QEventLoop::quit);
        QObject::connect(entry, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        // Returns to the start of the line that progress text overwrote.
        if (m_interactive)
            m_out << "\r";
    }
    m_out << entry->result();
    m_out.flush();
    // Only the first word is compared, so "dreset 1" also waits.
    if (line.section(QLatin1Char(' '), 0, 0) == QLatin1String("dreset") && !entry->failed())
        waitForRestart();
    return entry->failed() ? Outcome::Failed : Outcome::Ok;
}

// The controller leaves the bus when it restarts: the next line waits for
// its return (into its loader or back to normal operation).
void VTNConsoleSession::waitForRestart()
{
    // Waits until the bound device is removed, destroyed or the timeout passes, then clears the
    // binding in every case, so bindController searches again.
    VTNDevice* device = m_console->device();
    if (!device)
        return;
    QEventLoop loop;
    QObject::connect(&m_manager, &VTNDeviceManager::deviceRemoved, &loop, [&loop, device](VTNDevice* gone) {
        if (gone == device)
            loop.quit();
    });
    QObject::connect(device, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(kReturnWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    m_console->setDevice(nullptr);
}

int VTNConsoleSession::runLines(const QStringList& lines)
{
    bool failed = false;
    for (const QString& line : lines) {
        const Outcome outcome = runLine(line, true);
        if (outcome == Outcome::Quit)
            break;
        // A failed line does not stop later ones. The exit status is 1 if any line failed, and
        // quit stops early without changing it.
        failed = failed || outcome == Outcome::Failed;
    }
    return failed ? 1 : 0;
}

int VTNConsoleSession::runStream(QTextStream& in)
{
    bool failed = false;
    QString line;
    while (in.readLineInto(&line)) {
        const Outcome outcome = runLine(line, true);
        if (outcome == Outcome::Quit)
            break;
        failed = failed || outcome == Outcome::Failed;
    }
    return failed ? 1 : 0;
}

int VTNConsoleSession::runInteractive()
{
    m_interactive = true;
    VTNLineEditor editor;
    QFile historyFile(historyPath());
    if (historyFile.open(QIODevice::ReadOnly | QIODevice::Text))
        editor.setHistory(QString::fromUtf8(historyFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    historyFile.close();

    m_out << "Console of " << m_serial << ": controller commands (\"help\" lists them), supload FILE, "
          << "sdownload FILE, dfaupload FILE; quit or Ctrl-D ends.\n";
    m_out.flush();
    const QString prompt = m_serial + kPromptEnd;
    bool running = true;
    while (running) {
        editor.start();
        VTNLineEditor::Result result = VTNLineEditor::Editing;
        {
            // Scoped to this block, so the terminal gets its settings back before runLine runs a
            // command.
            RawTerminal raw;
            const auto redraw = [&] {
                // Clears to the end of the line, returns to column 0, then moves right by the
                // prompt length plus the cursor. With a 4-character prompt and cursor 2, this
                // writes ESC[6C. A zero column is skipped because terminals treat ESC[0C as a move
                // of one.
                m_out << "\r" << prompt << editor.line() << "\x1b[K\r";
                const int column = prompt.size() + editor.cursor();
                if (column > 0)
                    m_out << "\x1b[" << column << "C";
                m_out.flush();
            };
            redraw();
            while (result == VTNLineEditor::Editing) {
                char byte = 0;
                const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
                // End of file or a read error ends the session like end of input.
                if (got <= 0) {
                    result = VTNLineEditor::EndOfInput;
                    break;
                }
                result = editor.feed(byte);
                redraw();
            }
            m_out << "\r\n";
            m_out.flush();
        }
        switch (result) {
        case VTNLineEditor::EndOfInput:
            running = false;
            break;
        case VTNLineEditor::Interrupted:
        case VTNLineEditor::Editing:
            break;
        case VTNLineEditor::Accepted:
            // The line enters history before it runs, quit words included.
            editor.addHistory(editor.line());
            // A failed line keeps the session going; only a quit word ends it.
            running = runLine(editor.line(), false) != Outcome::Quit;
            break;
        }
    }

    // Kept for the next run; a failure to write it costs nothing else.
    QDir().mkpath(QFileInfo(historyPath()).absolutePath());
    QSaveFile save(historyPath());
    if (save.open(QIODevice::WriteOnly | QIODevice::Text)) {
        // One entry per line, each followed by a newline. The session returns 0 whatever the
        // lines' outcomes.
        save.write(editor.history().join(QLatin1Char('\n')).toUtf8() + '\n');
        save.commit();
    }
    return 0;
}
