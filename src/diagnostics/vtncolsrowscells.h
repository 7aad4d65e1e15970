#pragma once

#include "vtndevicecontroller.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>

class VTNColsRowsCellsController;
class VTNColsRowsCellsControllerPrivate;

// One column (row -1), row (col -1) or disabled cell of the sensor, as the
// cells editor publishes it.
class VTNColsRowsCells : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int row READ row NOTIFY rowChanged)
    Q_PROPERTY(int col READ col NOTIFY colChanged)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)

public:
    VTNColsRowsCells(int col, int row, bool active, VTNColsRowsCellsController* controller,
                     QObject* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    int row() const { return m_row; }
    int col() const { return m_col; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);

    // A column or row switches itself; a cell does nothing.
    Q_INVOKABLE void toggle();

signals:
    void rowChanged(int& row);
    void colChanged(int& col);
    void activeChanged(bool active);
    void visibleChanged(bool visible);

private:
    bool m_active;
    VTNColsRowsCellsController* m_controller;
    int m_row;
    int m_col;
    bool m_visible = true;
};

// The editable cell map of the bound controller: switches off (and on)
// whole columns, rows or areas of cells through the cell-enable feature.
// Every edit stays inside the sensor (areas are cut to it, lines outside it
// are refused), writes the mask once, reports a write the controller did
// not take, and arms the controller's deferred settings save.
class VTNColsRowsCellsController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(QList<VTNColsRowsCells*> cols READ cols NOTIFY colsChanged)
    Q_PROPERTY(QList<VTNColsRowsCells*> rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QList<VTNColsRowsCells*> cells READ cells NOTIFY cellsChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(bool firstColumnShown READ firstColumnShown NOTIFY frameSizeChanged)

public:
    enum Action { Disable = 0, Enable = 1, Invert = 2 };
    Q_ENUM(Action)

    explicit VTNColsRowsCellsController(QObject* parent = nullptr);
    ~VTNColsRowsCellsController() override;

    QList<VTNColsRowsCells*> cols() const;
    QList<VTNColsRowsCells*> rows() const;
    QList<VTNColsRowsCells*> cells() const;
    QSize frameSize() const;
    bool firstColumnShown() const;
    // columns x rows bytes, row-major, 1 enabled.
    QByteArray cellMap() const;

    Q_INVOKABLE bool setRow(int row, Action action);
    Q_INVOKABLE bool setCol(int col, Action action);
    // Without `save` only the map changes (a drawn stroke): writeToDevice()
    // at the end of the stroke writes it once.
    Q_INVOKABLE bool setCellsArea(QPoint start, QPoint end, Action action = Invert, bool save = true);
    Q_INVOKABLE bool setRows(const QList<int>& rows = QList<int>(), Action action = Disable);
    Q_INVOKABLE bool setCols(const QList<int>& cols = QList<int>(), Action action = Disable);
    // Writes the map; false (and writeFailed) when the controller did not
    // take it, after which the map shows the controller's mask again.
    Q_INVOKABLE bool writeToDevice();
    // What a click on a ruler block does: the line's toggle().
    Q_INVOKABLE void toggleCol(int col);
    Q_INVOKABLE void toggleRow(int row);

signals:
    void colsChanged();
    void rowsChanged();
    void cellsChanged();
    void frameSizeChanged();
    void writeFailed();

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;
    void clearAll();
    void loadDisableRowsCols();
    void readDisableCells();
    void readDisableRowsCols();
    bool readFromDevice();

private:
    VTNColsRowsCellsControllerPrivate* d();
    const VTNColsRowsCellsControllerPrivate* d() const;
    bool applyLine(bool column, int index, Action action);
    bool commit(bool refreshLines);
};

Q_DECLARE_METATYPE(QList<VTNColsRowsCells*>)
