// The console's line editing: keys typed on a terminal, line and cursor out.

#include "vtnlineeditor.h"

#include <QtTest>

class TestLineEditor : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives raw bytes fed to the editor one at a time, the line they leave and the cursor
    // as a character index. For "home and end": "h 1" leaves the cursor at 3, ESC [ H moves it to
    // 0, "t" inserts there to give "th 1" with the cursor at 1, ESC [ F moves it to 4, and "2"
    // appends, giving "th 12" with the cursor at 5.
    void editing_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("cursor");
        QTest::newRow("typing") << QByteArray("th 40") << "th 40" << 5;
        QTest::newRow("backspace") << QByteArray("th 41\x7f") << "th 4" << 4;
        // "th 0" puts the cursor at 4, the left arrow moves it to 3 before "0", and "4" is
        // inserted there, so the line is "th 40" with the cursor at 4.
        QTest::newRow("left arrow and insert") << QByteArray("th 0\x1b[D4") << "th 40" << 4;
        QTest::newRow("home and end") << QByteArray("h 1\x1b[Ht\x1b[F2") << "th 12" << 5;
        QTest::newRow("home and end, other terminals") << QByteArray("h\x1bOHt\x1b[4~x") << "thx" << 3;
        // Ctrl-A moves to 0 and the delete key removes the character under the cursor, the first
        // "t", so the cursor stays at 0.
        QTest::newRow("delete key") << QByteArray("tth\x01\x1b[3~") << "th" << 0;
        QTest::newRow("ctrl-a, ctrl-e") << QByteArray("b\x01" "a\x05" "c") << "abc" << 3;
        // Two Ctrl-B steps from 5 put the cursor at 3, and Ctrl-K drops "40" behind it.
        QTest::newRow("ctrl-k kills to the end") << QByteArray("th 40\x02\x02\x0b") << "th " << 3;
        // One step back puts the cursor at 4, before "0"; Ctrl-U removes "th 4" in front of it,
        // leaving "0" and the cursor at 0.
        QTest::newRow("ctrl-u kills to the start") << QByteArray("th 40\x02\x15") << "0" << 0;
        // The trailing spaces go together with the word "4" before them, while the space after
        // "gain" stays.
        QTest::newRow("ctrl-w deletes a word") << QByteArray("gain 4  \x17") << "gain " << 5;
        QTest::newRow("ctrl-d deletes under the cursor") << QByteArray("thh\x02\x04") << "th" << 2;
        // Three lefts from 1 stop at 0 and three rights stop at 1, the line's length, so the
        // cursor never leaves [0, length].
        QTest::newRow("cursor stays inside") << QByteArray("a\x1b[D\x1b[D\x1b[D\x1b[C\x1b[C\x1b[C") << "a" << 1;
        // The two bytes of one UTF-8 character make one character of the line, so the cursor is 2
        // and not 3.
        QTest::newRow("utf-8") << QByteArray("\xc3\xa4x") << QString::fromUtf8("\xc3\xa4x") << 2;
        // An ESC followed by a byte that starts no known sequence takes that byte with it, so "x"
        // never reaches the line.
        QTest::newRow("alt and a key ignored") << QByteArray("a\x1bxb") << "ab" << 2;
    }
    // Every byte must answer Editing, including each byte of an escape sequence and the first byte
    // of a UTF-8 pair; only the final line and cursor are compared.
    void editing()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, line);
        QFETCH(int, cursor);
        VTNLineEditor editor;
        editor.start();
        for (char key : keys)
            QCOMPARE(editor.feed(key), VTNLineEditor::Editing);
        QCOMPARE(editor.line(), line);
        QCOMPARE(editor.cursor(), cursor);
    }

    // Ctrl-D on an empty line ends input. Typing then goes on without another start(): Ctrl-C
    // answers Interrupted and empties the line, and Return answers Accepted while line() still
    // holds the accepted text.
    void endings()
    {
        VTNLineEditor editor;
        editor.start();
        QCOMPARE(editor.feed('\x04'), VTNLineEditor::EndOfInput);
        editor.feed('t');
        QCOMPARE(editor.feed('\x03'), VTNLineEditor::Interrupted);
        QCOMPARE(editor.line(), QString());
        editor.feed('t');
        QCOMPARE(editor.feed('\r'), VTNLineEditor::Accepted);
        QCOMPARE(editor.line(), QStringLiteral("t"));
    }

    void history()
    {
        VTNLineEditor editor(3);
        // Trace: a, b, b, "", c, d loses the repeated "b" and the blank line, giving a, b, c, d,
        // and the oldest, "a", goes to fit the limit of three given to the constructor.
        editor.setHistory({"a", "b", "b", "", "c", "d"});
        // Blank lines and repeats are not kept, and at most three.
        QCOMPARE(editor.history(), QStringList({"b", "c", "d"}));
        editor.start();
        for (char key : QByteArray("new"))
            editor.feed(key);
        // Up from the line being typed shows the newest entry.
        editor.feed('\x1b'), editor.feed('['), editor.feed('A');
        QCOMPARE(editor.line(), QStringLiteral("d"));
        editor.feed('\x10'); // ctrl-p
        editor.feed('\x10');
        // A third Ctrl-P at the oldest entry changes nothing, and the cursor sits at the end of
        // the recalled line, 1.
        editor.feed('\x10'); // already the oldest
        QCOMPARE(editor.line(), QStringLiteral("b"));
        QCOMPARE(editor.cursor(), 1);
        editor.feed('\x0e'); // ctrl-n
        QCOMPARE(editor.line(), QStringLiteral("c"));
        editor.feed('\x1b'), editor.feed('['), editor.feed('B');
        editor.feed('\x1b'), editor.feed('['), editor.feed('B');
        // Back below the newest: the line being typed returns.
        QCOMPARE(editor.line(), QStringLiteral("new"));
        // Adding a fourth entry pushes out the oldest, "b".
        editor.addHistory(QStringLiteral("e"));
        QCOMPARE(editor.history(), QStringList({"c", "d", "e"}));
    }
};

// A core application is enough here, because the editor works on bytes and strings with no window.
QTEST_GUILESS_MAIN(TestLineEditor)
#include "tst_lineeditor.moc"
