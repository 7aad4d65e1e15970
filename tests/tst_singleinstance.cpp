// One running instance: the lock between objects of this process and between
// processes, and the take-over of a lock whose owner died.
//
// Run with "--hold-lock KEY" the binary is its own helper: it takes the lock,
// prints "locked" (or "running" when it is taken already) and keeps the lock
// until its standard input is closed.

#include "vtnsingleinstance.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

int holdLock(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    VTNSingleInstance instance(QString::fromLocal8Bit(argv[2]));
    const bool running = instance.isAnotherInstanceRunning();
    std::fputs(running ? "running\n" : "locked\n", stdout);
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    return running ? 1 : 0;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    int m_keys = 0;

    // A key of its own for every test, so that tests running at the same
    // time do not meet.
    QString newKey()
    {
        return QStringLiteral("tst_singleinstance-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_keys);
    }

    // Where the locks should be: the runtime directory, or the temporary one
    // when there is none.
    static QString lockDirectory()
    {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return QFileInfo(runtime.isEmpty() ? QDir::tempPath() : runtime).absoluteFilePath();
    }

    // Starts the helper on `key` and returns its first line.
    static QByteArray startHelper(QProcess& helper, const QString& key)
    {
        helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), key});
        if (!helper.waitForStarted(10000))
            return "not started";
        while (!helper.canReadLine()) {
            if (!helper.waitForReadyRead(10000))
                return "no answer";
        }
        return helper.readLine().trimmed();
    }

private slots:
    void lockInRuntimeDirectory()
    {
        VTNSingleInstance instance(newKey());
        QCOMPARE(QFileInfo(instance.lockFilePath()).absolutePath(), lockDirectory());
        QVERIFY(!instance.holdsLock());
        QVERIFY(!instance.isAnotherInstanceRunning());
        QVERIFY(instance.holdsLock());
        QVERIFY(QFile::exists(instance.lockFilePath()));
        // Asking again does not find itself.
        QVERIFY(!instance.isAnotherInstanceRunning());
    }

    void keysAreFileNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("spaces") << "Vortane Lintra";
        QTest::newRow("slashes") << "a/b\\c:d";
        QTest::newRow("dots") << "../up";
    }

    void keysAreFileNames()
    {
        QFETCH(QString, key);
        VTNSingleInstance instance(key + newKey());
        QCOMPARE(QFileInfo(instance.lockFilePath()).absolutePath(), lockDirectory());
        QVERIFY(!instance.isAnotherInstanceRunning());
    }

    void defaultKeyFollowsApplication()
    {
        VTNSingleInstance a;
        QVERIFY(a.lockFilePath().contains(QStringLiteral("tst_singleinstance")));
        VTNSingleInstance b;
        QCOMPARE(b.lockFilePath(), a.lockFilePath());
    }

    void secondObjectInProcess()
    {
        const QString key = newKey();
        auto first = std::make_unique<VTNSingleInstance>(key);
        QVERIFY(!first->isAnotherInstanceRunning());

        VTNSingleInstance second(key);
        QVERIFY(second.isAnotherInstanceRunning());
        QVERIFY(!second.holdsLock());

        VTNSingleInstance other(newKey());
        QVERIFY(!other.isAnotherInstanceRunning());

        // The lock goes with its owner; the next one takes it.
        first.reset();
        QVERIFY(!second.isAnotherInstanceRunning());
        QVERIFY(second.holdsLock());
        VTNSingleInstance third(key);
        QVERIFY(third.isAnotherInstanceRunning());
    }

    void anotherProcessHoldsLock()
    {
        const QString key = newKey();
        QProcess helper;
        QCOMPARE(startHelper(helper, key), QByteArray("locked"));

        {
            VTNSingleInstance instance(key);
            QVERIFY(instance.isAnotherInstanceRunning());
        }

        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);

        VTNSingleInstance instance(key);
        QVERIFY(!instance.isAnotherInstanceRunning());
    }

    void otherProcessSeesThisOne()
    {
        const QString key = newKey();
        VTNSingleInstance instance(key);
        QVERIFY(!instance.isAnotherInstanceRunning());

        QProcess helper;
        QCOMPARE(startHelper(helper, key), QByteArray("running"));
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitCode(), 1);
    }

    void staleLockOfDeadProcess()
    {
        const QString key = newKey();
        QProcess helper;
        QCOMPARE(startHelper(helper, key), QByteArray("locked"));

        // Killed without a chance to clean up: its lock file stays behind.
        helper.kill();
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        VTNSingleInstance instance(key);
        QVERIFY(QFile::exists(instance.lockFilePath()));
        QVERIFY(!instance.isAnotherInstanceRunning());
        QVERIFY(instance.holdsLock());

        VTNSingleInstance second(key);
        QVERIFY(second.isAnotherInstanceRunning());
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
