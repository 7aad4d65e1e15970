#include "hid/vtninterfacelock.h"

#include <QTemporaryDir>
#include <QtTest>

// Programs that talk to one controller take turns through a lock on its
// device node; here a plain file stands in for the node.
class TestInterfaceLock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QByteArray node;

private slots:
    void init()
    {
        node = QFile::encodeName(dir.filePath(QStringLiteral("hidraw0")));
        QFile f(QFile::decodeName(node));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void othersWaitUntilReleased()
    {
        VTNInterfaceLock mine(node);
        VTNInterfaceLock theirs(node); // another open of the node, as another program has
        QVERIFY(mine.lock(0));
        QVERIFY(mine.isHeld());
        QVERIFY(!theirs.lock(0));
        QVERIFY(!theirs.lock(5)); // a bounded wait, then given up
        mine.unlock();
        QVERIFY(theirs.lock(0));
        QVERIFY(!mine.lock(0));
    }

    void releasedWhenDestroyed()
    {
        VTNInterfaceLock theirs(node);
        {
            VTNInterfaceLock mine(node);
            QVERIFY(mine.lock(0));
            QVERIFY(!theirs.lock(0));
        }
        QVERIFY(theirs.lock(0));
    }

    void lockingTwiceHoldsOnce()
    {
        VTNInterfaceLock mine(node);
        VTNInterfaceLock theirs(node);
        QVERIFY(mine.lock(0));
        QVERIFY(mine.lock(0));
        mine.unlock();
        QVERIFY(theirs.lock(0));
    }

    void missingNodeIsNeverHeld()
    {
        VTNInterfaceLock lock(QFile::encodeName(dir.filePath(QStringLiteral("gone"))));
        QVERIFY(!lock.lock(5));
        QVERIFY(!lock.isHeld());
        lock.unlock(); // harmless
    }
};

QTEST_GUILESS_MAIN(TestInterfaceLock)
#include "tst_interfacelock.moc"
