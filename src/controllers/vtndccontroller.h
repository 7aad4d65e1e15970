#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>
#include <memory>

class QOpenGLContext;
class QTimer;
class VTNDevice;
class VTNDeviceManager;

// The main window's own controller: starts the device manager once the
// window exists, parks controllers in touch stand-by while the tool runs,
// checks the graphics and takes window snapshots.
class VTNDcController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(VTNDeviceManager* manager READ manager WRITE setManager NOTIFY managerChanged)
    Q_PROPERTY(QString os READ os NOTIFY osChanged)
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit VTNDcController(QObject* parent = nullptr);
    ~VTNDcController() override;

    VTNDeviceManager* manager() const;
    void setManager(VTNDeviceManager* manager);
    QString os() const;
    QWindow* window() const;
    void setWindow(QWindow* window);

    // Whether any controller in normal operation has its touches switched off.
    Q_INVOKABLE bool hasDevicesTouchOff();

    // How the program starts again in software rendering when the graphics
    // fall short: by default a detached "-software" instance and the end of
    // this one. Tests put their own in place.
    using SoftwareRestart = std::function<void()>;
    void setSoftwareRestart(SoftwareRestart restart);

    // Replaces %DATE%, %SERIAL% and %PRODUCT% in a snapshot file name.
    static QString expandFileName(const QString& fileName, const VTNDevice* device);

    // How long a snapshot waits for the window to be drawn.
    static constexpr int kPrintWaitMs = 10000;

public slots:
    // Saves a PNG of the window as path/fileName.png (home directory and the
    // current date and time when left empty) and emits print(), or
    // printFailed() with the reason. A window not drawn yet is saved once
    // its first frame is on the screen.
    void printWindow(const QString& path, const QString& fileName, VTNDevice* device);
    void printWindow(const QString& path, const QString& fileName);
    void printWindow(const QString& path);
    void printWindow();
    bool isWindows7() const;
    // Gives the controllers parked in stand-by their touches back.
    void closing();
    // Reads the Stand-by switch ("window/standby") again.
    void setStandby();

signals:
    void managerChanged();
    void osChanged();
    void windowChanged();
    void print(const QString& pathFile);
    void printFailed(const QString& reason);

private slots:
    void setDeviceStandby(VTNDevice* device);
    void checkOpenglContext(QOpenGLContext* context);
    void windowDrawn();

private:
    bool standbyApplies() const;
    bool windowReady() const;
    void failPrint(const QString& reason);

    // A snapshot asked for before the window was drawn.
    struct PendingPrint
    {
        QString path;
        QString fileName;
        QPointer<VTNDevice> device;
    };
    std::unique_ptr<PendingPrint> m_pendingPrint;
    QTimer* m_printTimeout = nullptr;
    bool m_drawn = false;

    QPointer<VTNDeviceManager> m_manager;
    QString m_os = QStringLiteral("Unknow OS");
    QPointer<QWindow> m_window;
    bool m_standby = true;
    SoftwareRestart m_softwareRestart;
};
