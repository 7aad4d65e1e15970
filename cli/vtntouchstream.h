#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTextStream;
class VTNDeviceHID;
class VTNDeviceManager;
class VTNTimer;
class VTNTouchEntity;

// Streams a controller's tracked touches for bench work: after every touch
// report, one line per entity, beginning with its identifier:
//   101001 pointer x=2050 y=1395 pressure=100
//   404001 marker x=5740 y=2325 pressure=60 kind=triangle-v2 spec=4 rotation=45.0
// The rotation is in degrees, growing clockwise on the screen. Stops by
// itself after a given number of reports, when the controller goes away or
// when its reports stop coming.
class VTNTouchStream : public QObject
{
    Q_OBJECT

public:
    enum class End { Running, Count, Removed, Silent, Stopped };

    // No report for this long ends the stream (a controller that stopped
    // answering).
    static constexpr int kSilenceMs = 5000;

    // `count` < 0: until stopped.
    VTNTouchStream(VTNDeviceHID* device, QTextStream& out, int count, QObject* parent = nullptr);
    ~VTNTouchStream() override;

    // Switches marker recognition on (`objects`, for markers of
    // `generation` 1 or 2) or off and starts capturing. False, with nothing
    // started, when markers are asked of a product that does not recognise
    // them.
    bool start(bool objects, int generation = 2);
    void stop();

    // The "touches" command: streams the controller of `serial` until
    // `count` reports (< 0: no limit) or `seconds` (< 0: no limit) have
    // passed. Returns a VTNCli exit code.
    static int run(VTNDeviceManager& manager, const QString& serial, bool objects, int generation, int count,
                   int seconds, QTextStream& out, QTextStream& err);

    int reports() const { return m_reports; }
    End end() const { return m_end; }

    // The line of one entity.
    static QString describe(const VTNTouchEntity* entity);
    // "triangle-v1", "quad-v1", "triangle-v2" or "quad-v2"; empty for a pointer.
    static QString markerKind(const VTNTouchEntity* entity);
    static int markerSpec(const VTNTouchEntity* entity);

signals:
    void finished();

private:
    void received(const QList<VTNTouchEntity*>& entities);
    void finish(End end);

    QPointer<VTNDeviceHID> m_device;
    QTextStream& m_out;
    const int m_count;
    int m_reports = 0;
    End m_end = End::Running;
    bool m_recognitionWas = false;
    int m_specWas = 2;
    std::unique_ptr<VTNTimer> m_silence; // on the device's clock
};
