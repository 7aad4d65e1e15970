#pragma once

#include "vtndevicecontroller.h"

#include <QImage>
#include <QSize>
#include <QStringList>

class VTNFrameControllerPrivate;

// The live sensor picture of the bound controller. load() learns the frame
// geometry ("finfo") and format ("fmode"), capture() asks for one frame;
// the transfer runs on the device's reader thread, and `frame` changes when
// the whole frame has arrived: an 8-bit grayscale image, or a 16-bit one
// when the controller sends cells of two bytes or more (every value kept).
// A frame whose transfer broke off is dropped; the last good one stays.
// Also carries the calibration's orientation and flips ("cfo"), which the
// window applies to the picture.
class VTNFrameController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(QImage frame READ frame NOTIFY frameChanged)
    Q_PROPERTY(QString format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(bool enable READ isEnable WRITE setEnable NOTIFY enableChanged)
    Q_PROPERTY(QStringList availableFormats READ availableFormats NOTIFY availableFormatsChanged)
    Q_PROPERTY(QSize bounds READ bounds WRITE setBounds NOTIFY boundsChanged)
    Q_PROPERTY(QSize frameSize READ frameSize WRITE setFrameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(int orientation READ orientation NOTIFY calibrationChanged)
    Q_PROPERTY(bool flipX READ flipX NOTIFY calibrationChanged)
    Q_PROPERTY(bool flipY READ flipY NOTIFY calibrationChanged)
    Q_PROPERTY(int droppedFrames READ droppedFrames NOTIFY frameChanged)

public:
    // The format before the controller was asked.
    static const QString kUnknownFormat; // "unknow"

    explicit VTNFrameController(QObject* parent = nullptr);
    ~VTNFrameController() override;

    QImage frame() const;
    QString format() const;
    void setFormat(const QString& format);
    bool isEnable() const;
    void setEnable(bool enable);
    QStringList availableFormats() const;
    QSize bounds() const;
    void setBounds(const QSize& bounds);
    QSize frameSize() const;
    void setFrameSize(const QSize& size);
    int orientation() const;
    bool flipX() const;
    bool flipY() const;
    int droppedFrames() const;
    int bytesPerCell(const QString& format) const;

    // Asks for one frame; nothing while the last is still on its way.
    Q_INVOKABLE void capture();

signals:
    void frameChanged(const QImage& frame);
    void formatChanged(const QString& format);
    void enableChanged(bool enable);
    void availableFormatsChanged(const QStringList& formats);
    void boundsChanged(const QSize& bounds);
    void frameSizeChanged(const QSize& size);
    void calibrationChanged();

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;
    void updateEnable(bool enable);
    void updateFormat(const QString& format);

private:
    VTNFrameControllerPrivate* d();
    const VTNFrameControllerPrivate* d() const;
    void makeReader();
};
