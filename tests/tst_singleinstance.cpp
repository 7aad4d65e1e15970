// One running instance: the lock between objects of this process and between
// processes, the take-over of a lock whose owner died, and where the lock
// lives: never where another local user could put something first.
//
// Run with "--hold-lock KEY" the binary is its own helper: it takes the lock,
// prints "locked" (or "running" when it is taken already) and keeps the lock
// until its standard input is closed.

#include "vtnsingleinstance.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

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

// Sets (or, with a null value, removes) an environment variable for the
// lifetime of the object.
class EnvironmentChange
{
public:
    EnvironmentChange(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentChange()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

int modeOf(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

uid_t ownerOf(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : uid_t(-1);
}

// Somebody else on the machine.
constexpr uid_t kOtherUser = 65534;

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

    // Where the locks are while the tests run: the runtime directory that
    // the test set-up gives (private to this user).
    static QString lockDirectory()
    {
        return QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).absoluteFilePath();
    }

    static QString privateTemporary(const QString& temporary)
    {
        return QDir(temporary).filePath(QStringLiteral("vortane-lintra-%1").arg(::geteuid()));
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

    // Without a sound runtime directory the lock goes into a directory of
    // this user's own in the temporary directory, made private.
    void privateDirectoryWithoutRuntimeDirectory_data()
    {
        QTest::addColumn<QString>("runtime"); // "-": unset; "open": a directory others may enter
        QTest::newRow("none") << "-";
        QTest::newRow("others may enter") << "open";
        QTest::newRow("does not exist") << "missing";
        QTest::newRow("relative") << "relative";
    }

    void privateDirectoryWithoutRuntimeDirectory()
    {
        QFETCH(QString, runtime);
        QTemporaryDir scratch;
        const QString temporary = scratch.filePath("tmp");
        QVERIFY(QDir().mkpath(temporary));
        QByteArray runtimeValue;
        if (runtime == QLatin1String("open")) {
            QVERIFY(QDir().mkdir(scratch.filePath("runtime")));
            QVERIFY(::chmod(QFile::encodeName(scratch.filePath("runtime")).constData(), 0755) == 0);
            runtimeValue = QFile::encodeName(scratch.filePath("runtime"));
        } else if (runtime == QLatin1String("missing")) {
            runtimeValue = QFile::encodeName(scratch.filePath("gone"));
        } else if (runtime == QLatin1String("relative")) {
            runtimeValue = "runtime";
        }
        const EnvironmentChange runtimeEnv("XDG_RUNTIME_DIR", runtimeValue);
        const EnvironmentChange tmpEnv("TMPDIR", QFile::encodeName(temporary));

        VTNSingleInstance instance(newKey());
        const QString directory = privateTemporary(temporary);
        QCOMPARE(QFileInfo(instance.lockFilePath()).absolutePath(), directory);
        QCOMPARE(modeOf(directory), 0700);
        QCOMPARE(ownerOf(directory), ::geteuid());
        QVERIFY(!instance.isAnotherInstanceRunning());
        QVERIFY(instance.holdsLock());
    }

    // What is already at the private directory's name in the temporary
    // directory: this user's own directory is used (and closed to others);
    // anything another user could have put there is not.
    void foreignTemporaryDirectoryNotUsed_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("used");
        QTest::newRow("own directory open to all") << "own" << true;
        QTest::newRow("link to a directory") << "link" << false;
        QTest::newRow("regular file") << "file" << false;
        QTest::newRow("directory of another user") << "foreign" << false;
    }

    void foreignTemporaryDirectoryNotUsed()
    {
        QFETCH(QString, found);
        QFETCH(bool, used);
        if (found == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("making a directory of another user needs privileges");
        QTemporaryDir scratch;
        const QString temporary = scratch.filePath("tmp");
        const QString elsewhere = scratch.filePath("elsewhere");
        QVERIFY(QDir().mkpath(temporary));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0777) == 0);
        const QString directory = privateTemporary(temporary);
        const QByteArray native = QFile::encodeName(directory);
        if (found == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, directory));
        } else if (found == QLatin1String("file")) {
            QFile file(directory);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(directory));
            QVERIFY(::chmod(native.constData(), 0777) == 0);
            if (found == QLatin1String("foreign"))
                QVERIFY(::chown(native.constData(), kOtherUser, kOtherUser) == 0);
        }
        const EnvironmentChange runtimeEnv("XDG_RUNTIME_DIR", QByteArray());
        const EnvironmentChange tmpEnv("TMPDIR", QFile::encodeName(temporary));
        const EnvironmentChange cacheEnv("XDG_CACHE_HOME", QFile::encodeName(scratch.filePath("cache")));

        VTNSingleInstance instance(newKey());
        const QString lockDirectory = QFileInfo(instance.lockFilePath()).absolutePath();
        if (used) {
            QCOMPARE(lockDirectory, directory);
            QCOMPARE(modeOf(directory), 0700);
        } else {
            QCOMPARE(lockDirectory, scratch.filePath("cache/vortane-lintra-lock"));
            QCOMPARE(modeOf(lockDirectory), 0700);
            // What was found is left as it was.
            QCOMPARE(modeOf(elsewhere), 0777);
            QVERIFY(QDir(elsewhere).isEmpty());
        }
        QVERIFY(!instance.isAnotherInstanceRunning());
        QVERIFY(instance.holdsLock());
    }

    // A lock file of another user, even one held by a live process, is no
    // instance of this user's: it is replaced.
    void lockOfAnotherUserIsNoInstance()
    {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs privileges");
        const QString key = newKey();
        QProcess helper;
        QCOMPARE(startHelper(helper, key), QByteArray("locked"));
        const QString path = VTNSingleInstance(key).lockFilePath();
        QVERIFY(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0);

        VTNSingleInstance instance(key);
        QVERIFY(!instance.isAnotherInstanceRunning());
        QVERIFY(instance.holdsLock());
        QCOMPARE(ownerOf(path), ::geteuid());
        VTNSingleInstance second(key);
        QVERIFY(second.isAnotherInstanceRunning());

        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(10000));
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
