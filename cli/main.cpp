/*
 * Entry point of the command-line tool: sets the names that QSettings uses, then returns
 * VTNCli::run's code for the arguments, stdout and stderr as the exit status.
 */
#include "vtncli.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return VTNCli::run(QCoreApplication::arguments(), out, err);
}
