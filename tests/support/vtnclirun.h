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

    static VTNCliRun of(const QStringList& args)
    {
        VTNCliRun r{0, QString(), QString()};
        QTextStream outStream(&r.out);
        QTextStream errStream(&r.err);
        r.code = VTNCli::run(QStringList{QStringLiteral("vortane-lintra-cli")} + args, outStream, errStream);
        outStream.flush();
        errStream.flush();
        return r;
    }
};
