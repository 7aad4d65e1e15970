#pragma once

#include <QPointF>
#include <QString>
#include <QVector>

// The feet of a physical marker object as the controller sees them.
//
// A marker is an isosceles triangle of feet, apex first, plus for quads a
// fourth foot. Its position is the triangle's circumcentre and its rotation
// the direction from that centre to the apex, as the tracker reports them:
// the angle atan2(dy, dx) taken on device coordinates as they are (x to the
// right, y downwards), so 0 points the apex to +x and a growing rotation
// turns the marker clockwise as seen on the screen. The one exception is the
// fourth foot of a first-generation quad: the recognition measures its angle
// counter-clockwise as seen on the screen (y flipped), from the line apex ->
// centre to the line apex -> foot.
//
// Feet: 1 the apex, 2 the base foot at apex direction + 180° − half the apex
// angle, 3 the base foot at + 180° + half the apex angle, 4 the fourth foot.
// The side is the length of the two equal legs (apex to base feet).
class VTNSimMarker
{
public:
    // The recognition generation and shape; quad-v2 specs 9..15 are centre
    // quads (fourth foot on the circumcentre), 16 the opposite quad.
    enum Kind { TriangleV1, QuadV1, TriangleV2, QuadV2 };

    static constexpr double kLongestSideV1 = 1000; // first generation
    static constexpr double kLongestSideV2 = 1500; // second generation
    static constexpr double kLargestRadius = 1000; // a marker wider than this is dropped
    static constexpr double kMinFootDistance = 100; // closer feet merge into one contact
    // The fourth foot of a first-generation quad: its distance from the apex
    // as a share of the triangle's longest side (recognised below 1.1) and
    // its angle from the line apex -> centre, counter-clockwise on the screen
    // (30-70° spec 1, 300-330° spec 2).
    static constexpr double kQuadV1FootDistance = 0.8;
    static constexpr double kQuadV1Spec1Angle = 50;
    static constexpr double kQuadV1Spec2Angle = 315;

    // "triangle-v1", "quad-v1", "triangle-v2", "quad-v2".
    static QString kindName(Kind kind);
    static bool kindFromName(const QString& name, Kind* kind);
    static QStringList kindNames();
    // The specs a kind comes in: 1-4, 1-2, 1-8, 9-16.
    static int firstSpec(Kind kind);
    static int lastSpec(Kind kind);
    static bool isValidSpec(Kind kind, int spec) { return spec >= firstSpec(kind) && spec <= lastSpec(kind); }
    static bool isQuad(Kind kind) { return kind == QuadV1 || kind == QuadV2; }
    static double longestSideLimit(Kind kind);

    VTNSimMarker() = default;
    // `spec` must be valid for the kind (see isValidSpec()).
    VTNSimMarker(Kind kind, int spec, double side);

    Kind kind() const { return m_kind; }
    int spec() const { return m_spec; }
    double side() const { return m_side; }
    int footCount() const { return isQuad(m_kind) ? 4 : 3; }

    // The apex angle of the triangle, degrees: the middle of the range the
    // recognition accepts for the spec (the triangle's spec for quads).
    double apexAngle() const;
    // The base, the longest side and the circumradius (what the tracker
    // calls the marker's radius).
    double base() const;
    double longestSide() const;
    double radius() const;
    // Why this marker cannot be recognised (longest side or radius above the
    // limits, feet too close to be told apart); empty when it can.
    QString sizeProblem() const;

    // The feet in device coordinates, in foot order, for a marker centred on
    // `centre` and turned by `rotation` degrees.
    QVector<QPointF> feet(const QPointF& centre, double rotation) const;

private:
    // The triangle's spec: the marker's own, or that of a quad's triangle.
    int triangleSpec() const;

    Kind m_kind = TriangleV2;
    int m_spec = 1;
    double m_side = 0;
};
