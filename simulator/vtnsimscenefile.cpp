/*
 * Parses a line-based scene text into a VTNSimTouchScene. SceneReader strips '#' comments from
 * each line, splits it on whitespace and dispatches on the first word. Each statement handler
 * checks its words through small helpers. On any mistake they call fail(), which records the line
 * and message and returns false, and read() then stops at once. Fingers and markers are registered
 * by name. Each object's moves stay sorted by start time, with their source lines kept in step, so
 * an overlap can point to the earlier line. After the last line, the repeat length is checked
 * against every down time before the scene is built.
 */
#include "vtnsimscenefile.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Reads one scene text; the first mistake ends the reading.
class SceneReader
{
public:
    VTNSimSceneFile::Result read(const QString& text);

private:
    bool statement();
    bool repeat();
    bool finger();
    bool marker();
    bool move(VTNSimSceneMove::Shape shape);
    bool drop();

    bool fail(const QString& message);
    bool usage(const char* form);
    bool name(const QString& token, QString* out);
    bool defined(const QString& token, int* object);
    bool time(const QString& token, qint64* out);
    bool span(const QString& token, qint64* from, qint64* to);
    bool coordinate(const QString& token, VTNSimSceneCoordinate* out);
    bool point(const QString& x, const QString& y, VTNSimScenePoint* out);
    bool real(const QString& token, const char* what, double limit, double* out);
    bool integer(const QString& token, const char* what, int low, int high, int* out);
    // The "key value" pairs after the fixed words, from `first` on.
    bool options(int first, const QStringList& keys, QHash<QString, QString>* out);
    bool downUpPressure(const QHash<QString, QString>& options, VTNSimSceneObject* object);

    VTNSimSceneFile::Result m_result;
    QStringList m_words;
    int m_line = 0;
    QVector<VTNSimSceneObject> m_objects;
    // 0 means the scene does not repeat.
    qint64 m_repeat = 0;
    // Fingers and markers share one namespace, so a name is defined at most once.
    QHash<QString, int> m_definedOn;       // name -> line
    QHash<QString, int> m_indexOf;         // name -> index into m_objects
    // Kept index for index with the object's moves, so an overlap error can cite the line of the
    // move it collides with.
    QHash<int, QVector<int>> m_moveLines;  // object -> line of each move, in its order
    // 0 means no repeat statement yet, since lines count from 1.
    int m_repeatLine = 0;
};

VTNSimSceneFile::Result SceneReader::read(const QString& text)
{
    // Editors may start a UTF-8 file with a byte-order mark.
    const QStringList lines = (text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        m_line = i + 1;
        QString line = lines.at(i);
        // '#' anywhere on a line starts a comment running to its end.
        const int comment = line.indexOf(QLatin1Char('#'));
        if (comment >= 0)
            line.truncate(comment);
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // Blank and comment-only lines give no words and are skipped.
        m_words = line.split(blanks, Qt::SkipEmptyParts);
        if (!m_words.isEmpty() && !statement())
            return m_result;
    }

    // Whatever comes down after the end of a round would never be seen.
    if (m_repeat > 0) {
        for (const VTNSimSceneObject& o : qAsConst(m_objects)) {
            if (o.down >= m_repeat) {
                m_line = m_definedOn.value(o.name);
                fail(QStringLiteral("%1 goes down at %2 ms, when the scene has already started over (repeat %3)")
                         .arg(o.name)
                         .arg(o.down)
                         .arg(m_repeat));
                return m_result;
            }
        }
    }
    m_result.scene = VTNSimTouchScene(m_objects, m_repeat);
    return m_result;
}

bool SceneReader::statement()
{
    // Statement words are case-insensitive; names are kept as written.
    const QString keyword = m_words.first().toLower();
    if (keyword == QLatin1String("repeat"))
        return repeat();
    if (keyword == QLatin1String("finger"))
        return finger();
    if (keyword == QLatin1String("marker"))
        return marker();
    if (keyword == QLatin1String("move"))
        return move(VTNSimSceneMove::Line);
    if (keyword == QLatin1String("circle"))
        return move(VTNSimSceneMove::Circle);
    if (keyword == QLatin1String("drop"))
        return drop();
    return fail(QStringLiteral("unknown statement \"%1\" (expected repeat, finger, marker, move, circle or drop)")
                    .arg(m_words.first()));
}

bool SceneReader::repeat()
{
    if (m_words.size() != 2)
        return usage("repeat MS");
    // A scene takes at most one repeat.
    if (m_repeatLine > 0)
        return fail(QStringLiteral("repeat is already given on line %1").arg(m_repeatLine));
    qint64 length = 0;
    if (!time(m_words.at(1), &length))
        return false;
    // time() allows 0, which is refused here.
    if (length < 1)
        return fail(QStringLiteral("a scene repeats after 1 ms at the earliest"));
    m_repeatLine = m_line;
    m_repeat = length;
    return true;
}

bool SceneReader::finger()
{
    // Words after X and Y are left to options(), which checks them in key-value pairs.
    if (m_words.size() < 4)
        return usage("finger NAME X Y [down MS] [up MS] [pressure P]");
    VTNSimSceneObject object;
    QHash<QString, QString> extra;
    // The || chain stops at the first failure, so later parts are not read.
    if (!name(m_words.at(1), &object.name) || !point(m_words.at(2), m_words.at(3), &object.start)
        || !options(4, {QStringLiteral("down"), QStringLiteral("up"), QStringLiteral("pressure")}, &extra)
        || !downUpPressure(extra, &object))
        return false;
    // An object is registered only after all its checks pass.
    m_definedOn.insert(object.name, m_line);
    m_indexOf.insert(object.name, m_objects.size());
    m_objects.append(object);
    return true;
}

bool SceneReader::marker()
{
    if (m_words.size() < 7)
        return usage("marker NAME KIND SPEC SIDE X Y [rotation DEG] [spin DEG_PER_S] [down MS] [up MS] [pressure P]");
    VTNSimSceneObject object;
    object.isMarker = true;
    // A marker starts at the foot pressure; a pressure option overrides it.
    object.pressure = VTNSimSceneObject::kFootPressure;
    if (!name(m_words.at(1), &object.name))
        return false;
    VTNSimMarker::Kind kind;
    if (!VTNSimMarker::kindFromName(m_words.at(2), &kind))
        return fail(QStringLiteral("unknown marker kind \"%1\" (%2)")
                        .arg(m_words.at(2), VTNSimMarker::kindNames().join(QLatin1String(", "))));
    const QString kindName = VTNSimMarker::kindName(kind);
    int spec = 0;
    // A broad 0-255 range is read first, so a wrong spec can be reported with the kind's own
    // range.
    if (!integer(m_words.at(3), "a spec", 0, 255, &spec))
        return false;
    if (!VTNSimMarker::isValidSpec(kind, spec))
        return fail(QStringLiteral("a %1 has specs %2 to %3, not %4")
                        .arg(kindName)
                        .arg(VTNSimMarker::firstSpec(kind))
                        .arg(VTNSimMarker::lastSpec(kind))
                        .arg(spec));
    double side = 0;
    if (!real(m_words.at(4), "a side length in device units", VTNSimSceneFile::kMaxCoordinate, &side))
        return false;
    // The spec is already valid here, so the constructor's clamp changes nothing. sizeProblem()
    // needs the built marker.
    object.marker = VTNSimMarker(kind, spec, side);
    const QString problem = object.marker.sizeProblem();
    if (!problem.isEmpty())
        return fail(QStringLiteral("%1 %2 of spec %3 with side %4 would not be recognised: %5")
                        .arg(kindName, object.name)
                        .arg(spec)
                        .arg(m_words.at(4), problem));
    QHash<QString, QString> extra;
    if (!point(m_words.at(5), m_words.at(6), &object.start)
        || !options(7,
                    {QStringLiteral("rotation"), QStringLiteral("spin"), QStringLiteral("down"), QStringLiteral("up"),
                     QStringLiteral("pressure")},
                    &extra)
        || !downUpPressure(extra, &object))
        return false;
    // rotation and spin are parsed here, after options() has collected them, with their own
    // limits: 1e6 degrees and 36000 degrees per second.
    if (extra.contains(QStringLiteral("rotation"))
        && !real(extra.value(QStringLiteral("rotation")), "an angle in degrees", 1e6, &object.rotation))
        return false;
    if (extra.contains(QStringLiteral("spin"))
        && !real(extra.value(QStringLiteral("spin")), "a speed in degrees per second", 36000, &object.spin))
        return false;
    m_definedOn.insert(object.name, m_line);
    m_indexOf.insert(object.name, m_objects.size());
    m_objects.append(object);
    return true;
}

bool SceneReader::move(VTNSimSceneMove::Shape shape)
{
    const bool circle = shape == VTNSimSceneMove::Circle;
    // A move needs exactly five words and a circle exactly six.
    if (m_words.size() != (circle ? 6 : 5))
        return usage(circle ? "circle NAME A-B CX CY TURNS" : "move NAME A-B X Y");
    int index = -1;
    VTNSimSceneMove m;
    m.shape = shape;
    if (!defined(m_words.at(1), &index) || !span(m_words.at(2), &m.from, &m.to)
        || !point(m_words.at(3), m_words.at(4), &m.point))
        return false;
    if (circle && !real(m_words.at(5), "a number of turns", 1000, &m.turns))
        return false;

    // An object is in one place at a time: its stretches may not overlap.
    VTNSimSceneObject& object = m_objects[index];
    QVector<int>& lines = m_moveLines[index];
    // Finds the first move starting at or after m.from. Because the moves are sorted and never
    // overlap, only the move before it and the move at it can collide. For example, with 0-1000
    // and 2000-3000, a new 900-1500 gives at = 1, and 0-1000 overlaps it.
    const int at = int(std::lower_bound(object.moves.cbegin(), object.moves.cend(), m.from,
                                        [](const VTNSimSceneMove& move, qint64 from) { return move.from < from; })
                       - object.moves.cbegin());
    for (int neighbour : {at - 1, at}) {
        if (neighbour < 0 || neighbour >= object.moves.size())
            continue;
        const VTNSimSceneMove& other = object.moves.at(neighbour);
        // Spans are half-open, so 0-1000 followed by 1000-2000 is allowed.
        if (m.from < other.to && other.from < m.to)
            return fail(QStringLiteral("%1 already moves from %2 to %3 ms (line %4)")
                            .arg(object.name)
                            .arg(other.from)
                            .arg(other.to)
                            .arg(lines.at(neighbour)));
    }
    // Appending keeps the moves sorted when they are written in time order.
    if (at == object.moves.size()) { // the usual case: written in time order
        object.moves.append(m);
        lines.append(m_line);
        return true;
    }
    // Inserts at `at` in both vectors, so moves and their lines stay index for index.
    QVector<VTNSimSceneMove> moves = object.moves.mid(0, at);
    moves.append(m);
    moves += object.moves.mid(at);
    object.moves = moves;
    QVector<int> movesLines = lines.mid(0, at);
    movesLines.append(m_line);
    movesLines += lines.mid(at);
    lines = movesLines;
    return true;
}

bool SceneReader::drop()
{
    if (m_words.size() != 4)
        return usage("drop NAME FOOT A-B");
    int index = -1;
    VTNSimSceneDrop d;
    if (!defined(m_words.at(1), &index))
        return false;
    VTNSimSceneObject& object = m_objects[index];
    // Drops are only checked for foot range and span, not for overlap with other drops.
    if (!integer(m_words.at(2), "a foot number", 1, 255, &d.foot) || !span(m_words.at(3), &d.from, &d.to))
        return false;
    // A finger counts as one foot, so only foot 1 is accepted for it.
    if (d.foot > object.footCount())
        return fail(object.footCount() == 1
                        ? QStringLiteral("%1 is a finger: its only foot is 1, not %2").arg(object.name).arg(d.foot)
                        : QStringLiteral("%1 has feet 1 to %2, not %3").arg(object.name).arg(object.footCount()).arg(d.foot));
    object.drops.append(d);
    return true;
}

// --- words ------------------------------------------------------------------------

bool SceneReader::fail(const QString& message)
{
    m_result.line = m_line;
    // Messages get a "line N:" prefix whenever a line is set.
    m_result.error = m_line > 0 ? QStringLiteral("line %1: %2").arg(m_line).arg(message) : message;
    return false;
}

bool SceneReader::usage(const char* form)
{
    return fail(QStringLiteral("expected \"%1\"").arg(QLatin1String(form)));
}

bool SceneReader::name(const QString& token, QString* out)
{
    // 1 to 32 characters, starting with a letter.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]{0,31}$"));
    if (!pattern.match(token).hasMatch())
        return fail(QStringLiteral("\"%1\" is not a name (up to 32 letters, digits, _ and -, beginning with a letter)")
                        .arg(token));
    if (m_definedOn.contains(token))
        return fail(QStringLiteral("\"%1\" is already defined on line %2").arg(token).arg(m_definedOn.value(token)));
    *out = token;
    return true;
}

bool SceneReader::defined(const QString& token, int* object)
{
    *object = m_indexOf.value(token, -1);
    if (*object < 0)
        return fail(QStringLiteral("no finger or marker \"%1\" is defined above").arg(token));
    return true;
}

bool SceneReader::time(const QString& token, qint64* out)
{
    // At most nine digits and no sign, so toLongLong() cannot overflow before the kMaxTime check.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(token).hasMatch() || token.toLongLong() > VTNSimSceneFile::kMaxTime)
        return fail(QStringLiteral("\"%1\" is not a time in ms (0 to %2)").arg(token).arg(VTNSimSceneFile::kMaxTime));
    *out = token.toLongLong();
    return true;
}

bool SceneReader::span(const QString& token, qint64* from, qint64* to)
{
    // Splitting on '-' also means neither end can be negative.
    const QStringList ends = token.split(QLatin1Char('-'));
    if (ends.size() != 2)
        return fail(QStringLiteral("\"%1\" is not a span of ms such as 1000-2500").arg(token));
    if (!time(ends.at(0), from) || !time(ends.at(1), to))
        return false;
    // A span of zero length is refused.
    if (*to <= *from)
        return fail(QStringLiteral("the span %1 must end after it begins").arg(token));
    return true;
}

bool SceneReader::coordinate(const QString& token, VTNSimSceneCoordinate* out)
{
    QString number = token;
    // A trailing '%' marks a share of the range. Shares are limited to ±1000, device units to
    // kMaxCoordinate.
    out->percent = number.endsWith(QLatin1Char('%'));
    if (out->percent)
        number.chop(1);
    bool ok = false;
    out->value = number.toDouble(&ok);
    const double limit = out->percent ? 1000 : VTNSimSceneFile::kMaxCoordinate;
    if (!ok || !std::isfinite(out->value) || std::abs(out->value) > limit)
        return fail(QStringLiteral("\"%1\" is not a coordinate (device units up to %2, or a share of the range "
                                   "such as 25%)")
                        .arg(token)
                        .arg(VTNSimSceneFile::kMaxCoordinate));
    return true;
}

bool SceneReader::point(const QString& x, const QString& y, VTNSimScenePoint* out)
{
    return coordinate(x, &out->x) && coordinate(y, &out->y);
}

bool SceneReader::real(const QString& token, const char* what, double limit, double* out)
{
    bool ok = false;
    *out = token.toDouble(&ok);
    // Negative values pass within the limit, since only the magnitude is bounded.
    if (!ok || !std::isfinite(*out) || std::abs(*out) > limit)
        return fail(QStringLiteral("\"%1\" is not %2 (at most %3)")
                        .arg(token, QLatin1String(what), QString::number(limit, 'g', 10)));
    return true;
}

bool SceneReader::integer(const QString& token, const char* what, int low, int high, int* out)
{
    bool ok = false;
    *out = token.toInt(&ok);
    if (!ok || *out < low || *out > high)
        return fail(QStringLiteral("\"%1\" is not %2 (%3 to %4)").arg(token, QLatin1String(what)).arg(low).arg(high));
    return true;
}

bool SceneReader::options(int first, const QStringList& keys, QHash<QString, QString>* out)
{
    // Keys are lowered and values kept as written. A key repeated, unknown or left without a value
    // is an error.
    for (int i = first; i < m_words.size(); i += 2) {
        const QString key = m_words.at(i).toLower();
        if (!keys.contains(key))
            return fail(QStringLiteral("unexpected \"%1\" (%2 takes %3)")
                            .arg(m_words.at(i), m_words.first().toLower(), keys.join(QLatin1String(", "))));
        if (out->contains(key))
            return fail(QStringLiteral("%1 is given twice").arg(key));
        if (i + 1 >= m_words.size())
            return fail(QStringLiteral("%1 needs a value").arg(key));
        out->insert(key, m_words.at(i + 1));
    }
    return true;
}

bool SceneReader::downUpPressure(const QHash<QString, QString>& options, VTNSimSceneObject* object)
{
    // down is read first, so up is compared against the given down, or the object's default when
    // none is given. For example, down 500 with up 500 fails.
    if (options.contains(QStringLiteral("down")) && !time(options.value(QStringLiteral("down")), &object->down))
        return false;
    if (options.contains(QStringLiteral("up"))) {
        if (!time(options.value(QStringLiteral("up")), &object->up))
            return false;
        if (object->up <= object->down)
            return fail(QStringLiteral("up (%1 ms) must come after down (%2 ms)").arg(object->up).arg(object->down));
    }
    if (options.contains(QStringLiteral("pressure"))
        && !integer(options.value(QStringLiteral("pressure")), "a pressure", 0, 65535, &object->pressure))
        return false;
    return true;
}

} // namespace

VTNSimSceneFile::Result VTNSimSceneFile::parse(const QString& text)
{
    // A fresh reader per call, so no names or moves carry over between scenes.
    return SceneReader().read(text);
}

VTNSimSceneFile::Result VTNSimSceneFile::load(const QString& path)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    // The size is checked before reading, and read() is capped at the same limit.
    if (file.size() > kMaxFileSize) {
        result.error = QStringLiteral("%1 is too large for a scene (%2 bytes, at most %3)")
                           .arg(path)
                           .arg(file.size())
                           .arg(kMaxFileSize);
        return result;
    }
    return parse(QString::fromUtf8(file.read(kMaxFileSize)));
}
