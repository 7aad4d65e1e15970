#pragma once

#include "vtndevicehidrwprotocol.h"

#include <QGenericMatrix>
#include <QList>
#include <QPoint>
#include <QPointF>

class VTNCalibrationPrivate;

// The mapping between a screen and the controller's touch coordinates.
//
// The feature lays out calibration targets on a screen, takes the points the
// controller reported when the user touched them, computes one projective
// matrix per calibration zone together with the controller's flip and
// orientation settings, and stores matrices, touched points and flags in the
// controller ("cmatrix", "cfo", "cenable").
//
// VTNCalibration holds one zone; VTNCalibrationMultiZone a square grid of 1
// to 25 zones or one zone on a user-chosen rectangle; VTNCalibrationPalvo
// serves the PALVO products and refines a single zone towards the rectangle
// the screen is.
//
// Matrices are 3x3 in the row-vector convention: a touched point maps as
// [x' y' w] = [x y 1] * M, then (x'/w, y'/w) in controller units.
class VTNCalibration : public VTNDeviceHIDRWProtocol
{
    Q_OBJECT

public:
    // Reads the device's calibration (when a device is given) and lays out
    // the targets for `screenSize`. A null device is allowed: the factory
    // probes variants with (QPoint(0, 0), nullptr).
    VTNCalibration(const QPoint& screenSize, VTNDeviceHID* device, QObject* parent = nullptr);
    ~VTNCalibration() override;

    // Reads "csize", every zone's "cmatrix" and "cfo", then lays out the
    // targets again. False for a missing or non-HID device, or when the
    // controller did not answer.
    bool readDataFromDevice(VTNDeviceHID* device) override;
    // Writes every zone's matrix, "cfo" and "cenable 1". False without
    // sending when the calibration is not valid, the variant does not suit
    // the device or the device's coordinate range is not the one calibrated.
    bool writeDataToDevice(VTNDeviceHID* device) override;
    // Whether writeDataToDevice() would send this calibration to `device`;
    // asks the controller nothing.
    bool canWriteTo(VTNDeviceHID* device);
    // "cclear": the controller forgets its matrices.
    void clearDataOnDevice(VTNDeviceHID* device) override;
    // Settings version 2.0 or later.
    bool deviceHasFeature(VTNDeviceHID* device) override;

    QPoint screenSize() const;
    // Lays out the targets again.
    void setScreenSize(const QPoint& size);
    // Quarter turns of the screen, 0..3 (other values are taken modulo 4).
    // The targets stay as they are.
    int screenRotation() const;
    void setScreenRotation(int rotation);

    // The targets in order (row by row, top to bottom, left to right).
    QList<QPoint> screenPoints() const;
    // The same targets scaled into controller coordinates.
    QList<QPoint> devicePoints() const;

    // One touched point per target, in target order, in controller
    // coordinates; (-1, -1) for a target that was skipped. Computes the
    // calibration and returns its validity.
    bool setTouchPoints(const QList<QPointF>& points);

    bool valid() const;
    int orientation() const;
    int flipX() const;
    int flipY() const;
    // Zones held (computed or read from the controller).
    int zoneCount() const;
    // The first zone's matrix, element (r, c) = h(3r + c); the identity
    // when there is no zone.
    QMatrix3x3 matrix() const;

    // Whether the controller applies its calibration ("cenable").
    static bool enableCalibrationOnDevice(VTNDeviceHID* device);
    // Sends "cenable" 1 or 0 without waiting for the answer.
    static void setEnableCalibrationOnDevice(VTNDeviceHID* device, bool on);

    VTNCalibrationPrivate* d_func();
    const VTNCalibrationPrivate* d_func() const;

protected:
    // Takes `dd` and sets the screen size; reads nothing.
    VTNCalibration(VTNCalibrationPrivate* dd, const QPoint& screenSize, QObject* parent);

    static bool isHidDevice(VTNDeviceHID* device);
    // Takes the device's coordinate range without any exchange.
    void takeDeviceSize(VTNDeviceHID* device);
};

// A square grid of up to 25 zones, or one zone on a user rectangle.
class VTNCalibrationMultiZone : public VTNCalibration
{
    Q_OBJECT

public:
    VTNCalibrationMultiZone(const QPoint& screenSize, VTNDeviceHID* device, QObject* parent = nullptr);

    // Settings version 2.001 or later on firmware above 1.006.
    bool deviceHasFeature(VTNDeviceHID* device) override;

    virtual int numZones() const;
    // n = sqrt(count) clamped to 1..5 and truncated; n x n zones. Lays out
    // the targets again.
    virtual void setNumZones(int count);
    // One zone on the rectangle spanned by two screen points.
    void repositionPoints(const QPoint& p1, const QPoint& p2);
};

// The PALVO products (42, 55, 70 and the newer 55): a single zone is refined
// towards a rectangle before its matrix is computed.
class VTNCalibrationPalvo : public VTNCalibration
{
    Q_OBJECT

public:
    // Takes the device's coordinate range but reads nothing from the controller.
    VTNCalibrationPalvo(const QPoint& screenSize, VTNDeviceHID* device, QObject* parent = nullptr);

    // Product 6, 8, 10 or 32, whatever its versions.
    bool deviceHasFeature(VTNDeviceHID* device) override;

    virtual int numZones() const;
    virtual void setNumZones(int count);
    void repositionPoints(const QPoint& p1, const QPoint& p2);
};
