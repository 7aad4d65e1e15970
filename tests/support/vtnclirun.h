#pragma once

#include "vtncli.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

// One run of the command-line front end, as a user would type it after the
// program's name: its exit code and what it wrote to each stream. Only for
// tests that link the command-line library.
struct VTNCliRun
{
    int code;
    QString out;
    QString err;

    static VTNCliRun of(const QStringList& args) { return run(args, nullptr); }

    // The same with `input` as its standard input (a pipe, not a terminal).
    static VTNCliRun withInput(const QStringList& args, QString input)
    {
        QTextStream inStream(&input);
        return run(args, &inStream);
    }

private:
    static VTNCliRun run(const QStringList& args, QTextStream* input)
    {
        VTNCliRun r{0, QString(), QString()};
        QTextStream outStream(&r.out);
        QTextStream errStream(&r.err);
        r.code = VTNCli::run(QStringList{QStringLiteral("vortane-lintra-cli")} + args, outStream, errStream, input);
        outStream.flush();
        errStream.flush();
        return r;
    }
};
