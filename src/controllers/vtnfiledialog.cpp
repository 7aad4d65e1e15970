/*
 * Wraps the platform's modal open and save dialogs for QML. The setters store the dialog's
 * settings and signal only real changes, and a name the user picks goes through choose(), which
 * stores it and announces it. A cancelled dialog returns an empty name and leaves every property
 * as it was.
 */
#include "vtnfiledialog.h"

#include <QFileDialog>
#include <QFileInfo>

VTNFileDialog::VTNFileDialog(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void VTNFileDialog::setDir(const QString& dir)
{
    if (dir == m_dir)
        return;
    m_dir = dir;
    emit dirChanged();
}

void VTNFileDialog::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    emit captionChanged();
}

void VTNFileDialog::setFilter(const QString& filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    emit filterChanged();
}

void VTNFileDialog::setSelectedFilter(const QString& filter)
{
    if (filter == m_selectedFilter)
        return;
    m_selectedFilter = filter;
    emit selectedFilterChanged();
}

void VTNFileDialog::choose(const QString& fileName)
{
    // fileNameChanged is emitted even when the same name is chosen again, so each pick reaches
    // listeners along with accepted().
    m_fileName = fileName;
    emit fileNameChanged();
    emit accepted(fileName);
}

void VTNFileDialog::getOpenFileName()
{
    // Seeding with the current filter preselects it in the dialog, and the dialog writes back the
    // filter in use.
    QString selected = m_selectedFilter;
    const QString name = QFileDialog::getOpenFileName(nullptr, m_caption, m_dir, m_filter, &selected);
    if (name.isEmpty())
        return;
    setSelectedFilter(selected);
    choose(name);
}

void VTNFileDialog::getSaveFileName()
{
    QString selected = m_selectedFilter;
    const QString name = QFileDialog::getSaveFileName(nullptr, m_caption, m_dir, m_filter, &selected);
    if (name.isEmpty())
        return;
    setSelectedFilter(selected);
    // The next dialog opens where this file was saved; for example, "/home/u/out.csv" sets dir to
    // "/home/u".
    setDir(QFileInfo(name).absolutePath());
    choose(name);
}
