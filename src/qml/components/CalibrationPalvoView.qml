import QtQuick 2.15

// The CALIBRATION tab of PALVO products.
CalibrationView {
    palvo: true
}
