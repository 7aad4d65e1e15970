#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>

class QTouchDevice;
class QTouchEvent;
class QWindow;
class VTNTouchCtl;

class VTNSystemTouchesObserver
{
public:
    virtual ~VTNSystemTouchesObserver() = default;
    virtual void touchesNotify() = 0;
};

// The live touches of the operating system, keyed by (device, touch
// identifier). A lifted touch is only marked inactive: observers take it out
// of what they publish and then delete it (rebuild()), so that nothing a view
// still holds is deleted under it.
class VTNSystemTouchesBase
{
public:
    using Key = QPair<int, int>; // device number, the device's touch identifier

    VTNSystemTouchesBase() = default;
    virtual ~VTNSystemTouchesBase();

    void addObserver(VTNSystemTouchesObserver* observer);
    void removeObserver(VTNSystemTouchesObserver* observer);

    // The published identifier: 1000 times the device's number (1, 2, ...)
    // plus the device's own identifier.
    int identifier(const Key& key) const;
    // Live touches in ascending identifier; the inactive and replaced ones
    // are handed to the caller to delete once it no longer shows them.
    QList<VTNTouchCtl*> rebuild(QList<VTNTouchCtl*>* retired);
    // Every control, active or not (tests).
    QList<VTNTouchCtl*> controls() const;

protected:
    // The device's number, counted from 1 in the order first seen.
    int deviceNumber(const void* device);
    void press(const Key& key, const QPoint& position, int pressure);
    void move(const Key& key, const QPoint& position, int pressure);
    void lift(const Key& key);
    void cancel(int device);
    void notify();

private:
    QHash<const void*, int> m_devices;
    QMap<Key, VTNTouchCtl*> m_touches;
    QList<VTNTouchCtl*> m_retired;
    QList<VTNSystemTouchesObserver*> m_observers;
};

// Fed by the Qt touch events of one window (TouchBegin, TouchUpdate,
// TouchEnd, TouchCancel), caught by an event filter: positions in window
// coordinates, pressure 0..1 scaled to 0..1024.
class VTNSystemTouchesQt : public QObject, public VTNSystemTouchesBase
{
    Q_OBJECT

public:
    explicit VTNSystemTouchesQt(QObject* parent = nullptr);
    ~VTNSystemTouchesQt() override;

    void setWindow(QWindow* window);
    QWindow* window() const { return m_window; }
    // True when a touch device of the system reports pressure.
    static bool pressureAvailable();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(QTouchEvent* event);
    QPointer<QWindow> m_window;
};
