#pragma once

#include <QStringList>

class QTextStream;

// The command-line front end: list controllers, and read or write one
// property with a single text exchange. Real controllers through hidapi, or
// virtual ones with --simulate.
class VTNCli
{
public:
    enum ExitCode { Ok = 0, Failure = 1, Usage = 2 };

    // `arguments` includes the program name, as QCoreApplication gives it.
    // `in`: the lines of "console" when they come neither from --exec nor
    // from a terminal; null reads standard input.
    static int run(const QStringList& arguments, QTextStream& out, QTextStream& err, QTextStream* in = nullptr);
};
