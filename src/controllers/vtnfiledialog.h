/*
 * A QML item that holds a file dialog's folder, caption, filter list and chosen filter as
 * notifying properties, and opens the platform dialog with them. After a pick, the chosen filter
 * is updated, and for a save so is the folder. The name is then kept for getFileName(), and
 * accepted() follows. Cancelling changes nothing.
 */
#pragma once

#include <QQuickItem>
#include <QString>

// The platform's own file dialogs, offered to QML.
class VTNFileDialog : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString dir READ dir WRITE setDir NOTIFY dirChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(QString selectedFilter READ selectedFilter WRITE setSelectedFilter NOTIFY selectedFilterChanged)

public:
    explicit VTNFileDialog(QQuickItem* parent = nullptr);

    QString dir() const { return m_dir; }
    void setDir(const QString& dir);
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    QString selectedFilter() const { return m_selectedFilter; }
    void setSelectedFilter(const QString& filter);

    // Modal dialogs; a chosen name is kept and announced with accepted().
    Q_INVOKABLE void getOpenFileName();
    Q_INVOKABLE void getSaveFileName();
    // The last accepted name; it is empty until the first pick.
    Q_INVOKABLE QString getFileName() const { return m_fileName; }

signals:
    void dirChanged();
    void captionChanged();
    void filterChanged();
    void selectedFilterChanged();
    void titleChanged();
    void fileNameChanged();
    void accepted(const QString& fileName);

private:
    void choose(const QString& fileName);

    QString m_dir;
    QString m_caption;
    QString m_filter;
    QString m_selectedFilter;
    // Written only by choose() and never cleared.
    QString m_fileName;
};
