/*
 * Edits the controller's cell enable mask for QML. The mask is one byte per cell, with zero
 * meaning off. One VTNColsRowsCells object is made for each column and each row from the feature's
 * line flags, and one for each cell that is off. Edits change the local mask first. commit() then
 * writes the mask through VTNFrameEnableCells, reads it back, and rebuilds the cell objects from
 * what the controller holds. Line objects are children of the controller and call back into it
 * through toggle().
 */
#include "vtncolsrowscells.h"

#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtnframeenablecells.h"

#include <QRect>

#include <memory>

// --- one line or cell --------------------------------------------------------------------

VTNColsRowsCells::VTNColsRowsCells(int col, int row, bool active, VTNColsRowsCellsController* controller,
                                   QObject* parent)
    : QObject(parent), m_active(active), m_controller(controller), m_row(row), m_col(col)
{
}

void VTNColsRowsCells::setActive(bool active)
{
    // Only a change emits, so rebuilding with unchanged flags stays quiet.
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged(active);
}

void VTNColsRowsCells::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged(visible);
}

void VTNColsRowsCells::toggle()
{
    if (!m_controller)
        return;
    // Toggling flips the line: an active line is disabled and an inactive one enabled.
    const auto action = m_active ? VTNColsRowsCellsController::Disable : VTNColsRowsCellsController::Enable;
    // Only line objects act here: a column has row -1 and a row has col -1, so a cell object, with
    // both set, does nothing.
    if (m_row < 0 && m_col >= 0)
        m_controller->setCol(m_col, action);
    else if (m_col < 0 && m_row >= 0)
        m_controller->setRow(m_row, action);
}

// --- the editor ------------------------------------------------------------------------

class VTNColsRowsCellsControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    // One object per column, at col c and row -1.
    QList<VTNColsRowsCells*> cols;
    // One object per row, at row r and col -1.
    QList<VTNColsRowsCells*> rows;
    // One object per cell that is off, in mask order, each created inactive.
    QList<VTNColsRowsCells*> cells;
    std::unique_ptr<VTNFrameEnableCells> feature;
    QSize frameSize;
    // One byte per cell in row-major order, width × height bytes while a feature is loaded.
    QByteArray map;
    // Only product 32 shows column 0; for other products, the first column's line and cells are
    // hidden.
    bool firstColumnShown = false;

    // Objects QML may still hold go later, never inside one of their signals.
    static void drop(QList<VTNColsRowsCells*>& list)
    {
        for (VTNColsRowsCells* object : list)
            object->deleteLater();
        list.clear();
    }
};

VTNColsRowsCellsController::VTNColsRowsCellsController(QObject* parent)
    : VTNDeviceController(*new VTNColsRowsCellsControllerPrivate, parent)
{
    // Lets the object list type pass through the meta-object system, which the list properties and
    // signals need.
    qRegisterMetaType<QList<VTNColsRowsCells*>>();
    setMode(VTNDevice::Hid);
}

VTNColsRowsCellsController::~VTNColsRowsCellsController()
{
    // Objects still listed are deleted at once; ones dropped earlier were already queued with
    // deleteLater().
    qDeleteAll(d()->cols);
    qDeleteAll(d()->rows);
    qDeleteAll(d()->cells);
}

VTNColsRowsCellsControllerPrivate* VTNColsRowsCellsController::d()
{
    return static_cast<VTNColsRowsCellsControllerPrivate*>(d_ptr.get());
}

const VTNColsRowsCellsControllerPrivate* VTNColsRowsCellsController::d() const
{
    return static_cast<const VTNColsRowsCellsControllerPrivate*>(d_ptr.get());
}

QList<VTNColsRowsCells*> VTNColsRowsCellsController::cols() const
{
    return d()->cols;
}

QList<VTNColsRowsCells*> VTNColsRowsCellsController::rows() const
{
    return d()->rows;
}

QList<VTNColsRowsCells*> VTNColsRowsCellsController::cells() const
{
    return d()->cells;
}

QSize VTNColsRowsCellsController::frameSize() const
{
    return d()->frameSize;
}

bool VTNColsRowsCellsController::firstColumnShown() const
{
    return d()->firstColumnShown;
}

QByteArray VTNColsRowsCellsController::cellMap() const
{
    return d()->map;
}

bool VTNColsRowsCellsController::load(VTNDeviceClient&)
{
    VTNColsRowsCellsControllerPrivate* p = d();
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    // A device that is not in HID mode is refused before anything is cleared, so the previous
    // state stays.
    if (!hid || hid->mode() != VTNDevice::Hid)
        return false;
    // Whatever the previous device had goes, also when this one has no mask.
    clearAll();
    p->feature.reset();
    p->map.clear();
    p->frameSize = QSize();
    p->firstColumnShown = false;
    // A device without the feature gives success with an empty editor and an invalid frame size.
    if (!VTNFrameEnableCells().deviceHasFeature(hid)) {
        emit frameSizeChanged();
        return true;
    }
    p->feature = std::make_unique<VTNFrameEnableCells>(hid);
    p->firstColumnShown = hid->productID() == 32;
    p->frameSize = p->feature->frameSize();
    p->map = p->feature->bufferCells();
    // A mask whose size is not width × height is refused: at 168×96 it must hold 16128 bytes. The
    // editor then stays empty.
    if (p->map.size() != p->frameSize.width() * p->frameSize.height()) {
        p->feature.reset();
        p->map.clear();
        p->frameSize = QSize();
        emit frameSizeChanged();
        return false;
    }
    emit frameSizeChanged();
    // Lines come first, then cells; both read the feature state just loaded.
    loadDisableRowsCols();
    readDisableCells();
    return true;
}

void VTNColsRowsCellsController::reset()
{
    VTNColsRowsCellsControllerPrivate* p = d();
    clearAll();
    p->feature.reset();
    p->map.clear();
    p->frameSize = QSize();
    emit frameSizeChanged();
}

void VTNColsRowsCellsController::clearAll()
{
    VTNColsRowsCellsControllerPrivate* p = d();
    VTNColsRowsCellsControllerPrivate::drop(p->cols);
    VTNColsRowsCellsControllerPrivate::drop(p->rows);
    VTNColsRowsCellsControllerPrivate::drop(p->cells);
    emit colsChanged();
    emit rowsChanged();
    emit cellsChanged();
}

void VTNColsRowsCellsController::loadDisableRowsCols()
{
    VTNColsRowsCellsControllerPrivate* p = d();
    VTNColsRowsCellsControllerPrivate::drop(p->cols);
    VTNColsRowsCellsControllerPrivate::drop(p->rows);
    if (p->feature) {
        const QList<bool>& colFlags = p->feature->constEnableCols();
        for (int c = 0; c < colFlags.size(); ++c)
            p->cols << new VTNColsRowsCells(c, -1, colFlags.at(c), this);
        const QList<bool>& rowFlags = p->feature->constEnableRows();
        for (int r = 0; r < rowFlags.size(); ++r)
            p->rows << new VTNColsRowsCells(-1, r, rowFlags.at(r), this);
        if (!p->firstColumnShown && !p->cols.isEmpty())
            p->cols.first()->setVisible(false);
    }
    emit colsChanged();
    emit rowsChanged();
}

void VTNColsRowsCellsController::readDisableCells()
{
    VTNColsRowsCellsControllerPrivate* p = d();
    VTNColsRowsCellsControllerPrivate::drop(p->cells);
    const int w = p->frameSize.width();
    // w > 0 guards the division. Cell k lies at column k % w, row k / w: with w = 168, k = 170 is
    // column 2 of row 1.
    for (int k = 0; w > 0 && k < p->map.size(); ++k) {
        if (p->map.at(k) != 0)
            continue;
        auto* cell = new VTNColsRowsCells(k % w, k / w, false, this);
        if (!p->firstColumnShown && k % w == 0)
            cell->setVisible(false);
        p->cells << cell;
    }
    emit cellsChanged();
}

void VTNColsRowsCellsController::readDisableRowsCols()
{
    VTNColsRowsCellsControllerPrivate* p = d();
    // Existing line objects are updated in place, not recreated, so QML keeps its references;
    // entries beyond the shorter list are skipped.
    if (!p->feature)
        return;
    const QList<bool>& colFlags = p->feature->constEnableCols();
    for (int c = 0; c < p->cols.size() && c < colFlags.size(); ++c)
        p->cols.at(c)->setActive(colFlags.at(c));
    const QList<bool>& rowFlags = p->feature->constEnableRows();
    for (int r = 0; r < p->rows.size() && r < rowFlags.size(); ++r)
        p->rows.at(r)->setActive(rowFlags.at(r));
    emit colsChanged();
    emit rowsChanged();
}

bool VTNColsRowsCellsController::readFromDevice()
{
    VTNColsRowsCellsControllerPrivate* p = d();
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    // The local mask is replaced only after a successful read; on failure it keeps any unsaved
    // edits.
    if (!p->feature || !hid || !p->feature->readDataFromDevice(hid))
        return false;
    p->map = p->feature->bufferCells();
    return true;
}

bool VTNColsRowsCellsController::writeToDevice()
{
    // A full write also re-reads the line flags from the controller.
    return commit(true);
}

bool VTNColsRowsCellsController::commit(bool refreshLines)
{
    VTNColsRowsCellsControllerPrivate* p = d();
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    // The call is refused, with nothing changed, while the controller is inactive, no mask is
    // loaded or no HID device is there.
    if (!isActive() || !p->feature || !hid)
        return false;
    // The mask the controller held last, for a write it does not take.
    const QByteArray confirmed = p->feature->bufferCells();
    // The edited mask is kept for the comparison, because readFromDevice() overwrites map.
    const QByteArray wanted = p->map;
    // The whole mask is loaded into the feature, and the write runs only if the feature accepted
    // it.
    bool ok = p->feature->setCellsArea(p->map) && p->feature->writeDataToDevice(hid);
    // The write has no answer of its own: the mask read back must be the
    // one written, or the controller did not take it (it refused, or it
    // is locked by a running sensor test).
    ok = ok && readFromDevice() && p->map == wanted;
    if (ok) {
        // Like every other setting: kept in flash by the deferred save.
        hid->saveSettingsLater();
    } else {
        // Show what the controller holds, not what it refused.
        if (!readFromDevice()) {
            // If even the read-back fails, the mask confirmed before this write is restored, in
            // the editor and in the feature alike.
            p->map = confirmed;
            p->feature->setCellsArea(confirmed);
        }
        emit writeFailed();
    }
    // Cells are always rebuilt. Lines are re-read on a full write or a failure; otherwise they are
    // only announced, because applyLine() already set their flags.
    readDisableCells();
    if (refreshLines || !ok)
        readDisableRowsCols();
    else {
        emit colsChanged();
        emit rowsChanged();
    }
    return ok;
}

bool VTNColsRowsCellsController::setCellsArea(QPoint start, QPoint end, Action action, bool save)
{
    VTNColsRowsCellsControllerPrivate* p = d();
    if (!isActive() || p->frameSize.isEmpty())
        return false;
    // The corners may come in any order: start (5,3) and end (2,1) give columns 2..5 and rows
    // 1..3. The result is then cut to the frame, whose cells run from 0 to w-1 and from 0 to h-1.
    const QRect area = QRect(QPoint(qMin(start.x(), end.x()), qMin(start.y(), end.y())),
                             QPoint(qMax(start.x(), end.x()), qMax(start.y(), end.y())))
                           .intersected(QRect(QPoint(0, 0), p->frameSize));
    // Cut to the sensor; an area wholly outside it changes nothing.
    if (area.isEmpty())
        return false;
    const int w = p->frameSize.width();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int k = x + y * w;
            // Disable writes 0 and Enable writes 1; any other action flips each cell on its own,
            // so a mixed area swaps.
            p->map[k] = action == Disable ? 0 : action == Enable ? 1 : (p->map.at(k) ? 0 : 1);
        }
    }
    // With save, the mask is written and read back at once; otherwise only the cell objects are
    // rebuilt and the change stays local.
    if (save)
        return writeToDevice();
    readDisableCells();
    return true;
}

bool VTNColsRowsCellsController::applyLine(bool column, int index, Action action)
{
    VTNColsRowsCellsControllerPrivate* p = d();
    if (!isActive() || p->frameSize.isEmpty())
        return false;
    const int w = p->frameSize.width();
    const int h = p->frameSize.height();
    QList<VTNColsRowsCells*>& lines = column ? p->cols : p->rows;
    // The index must lie within the frame and within the line objects; falling short of either
    // refuses the call.
    if (index < 0 || index >= (column ? w : h) || index >= lines.size())
        return false;
    // Only rows turn Invert into Disable or Enable by their own flag. A column passes Invert on,
    // so each of its cells flips and the column is then marked active.
    if (!column && action == Invert)
        action = lines.at(index)->isActive() ? Disable : Enable;
    const QPoint start = column ? QPoint(index, 0) : QPoint(0, index);
    const QPoint end = column ? QPoint(index, h - 1) : QPoint(w - 1, index);
    // The change is written locally only; the caller commits it.
    setCellsArea(start, end, action, false);
    // Crossing lines that are switched off keep their cells off.
    const QList<VTNColsRowsCells*>& crossing = column ? p->rows : p->cols;
    for (VTNColsRowsCells* other : crossing) {
        if (other->isActive())
            continue;
        const int o = column ? other->row() : other->col();
        // o is the crossing line's index: for column 5, a row 3 that is off and w = 168, cell 5 +
        // 3 × 168 = 509 is cleared.
        if (o >= 0 && o < (column ? h : w))
            p->map[column ? index + o * w : o + index * w] = 0;
    }
    lines.at(index)->setActive(action != Disable);
    return true;
}

bool VTNColsRowsCellsController::setCol(int col, Action action)
{
    // The local mask is changed, then written without re-reading the line flags, which applyLine()
    // already set.
    return applyLine(true, col, action) && commit(false);
}

bool VTNColsRowsCellsController::setRow(int row, Action action)
{
    return applyLine(false, row, action) && commit(false);
}

bool VTNColsRowsCellsController::setCols(const QList<int>& cols, Action action)
{
    bool any = false;
    bool all = true;
    for (int c : cols) {
        const bool ok = applyLine(true, c, action);
        any = any || ok;
        all = all && ok;
    }
    // One write for the whole list.
    return any ? commit(false) && all : cols.isEmpty();
}

bool VTNColsRowsCellsController::setRows(const QList<int>& rows, Action action)
{
    bool any = false;
    bool all = true;
    for (int r : rows) {
        const bool ok = applyLine(false, r, action);
        any = any || ok;
        all = all && ok;
    }
    // Same rule as setCols(): one write, and success needs every row applied.
    return any ? commit(false) && all : rows.isEmpty();
}

void VTNColsRowsCellsController::toggleCol(int col)
{
    // Out-of-range indexes are ignored; the line object picks the action from its own flag.
    if (col >= 0 && col < d()->cols.size())
        d()->cols.at(col)->toggle();
}

void VTNColsRowsCellsController::toggleRow(int row)
{
    if (row >= 0 && row < d()->rows.size())
        d()->rows.at(row)->toggle();
}
