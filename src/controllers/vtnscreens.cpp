/*
 * Implements the desktop screen source on top of QGuiApplication, along with the shared lookup of
 * the screen that holds a point. Without a QGuiApplication instance the desktop source reports no
 * screens. desktop() creates the source lazily and parents it to the application object, so it is
 * destroyed with the application.
 */
#include "vtnscreens.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {
class VTNDesktopScreens : public VTNScreens
{
public:
    explicit VTNDesktopScreens(QObject* parent)
        : VTNScreens(parent)
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app)
            return;
        connect(app, &QGuiApplication::screenAdded, this, &VTNScreens::countChanged);
        connect(app, &QGuiApplication::screenRemoved, this, &VTNScreens::countChanged);
    }

    int count() const override { return screens().size(); }

    QRect geometry(int index) const override
    {
        const QList<QScreen*> list = screens();
        return index >= 0 && index < list.size() ? list.at(index)->geometry() : QRect();
    }

    int orientation(int index) const override
    {
        const QList<QScreen*> list = screens();
        if (index < 0 || index >= list.size())
            return 0;
        const QScreen* screen = list.at(index);
        const int angle = screen->angleBetween(screen->nativeOrientation(), screen->orientation());
        // The result is normalised to 0..3 even for a negative angle: -90 / 90 gives -1, and (-1 %
        // 4 + 4) % 4 = 3.
        return ((angle / 90) % 4 + 4) % 4;
    }

private:
    static QList<QScreen*> screens()
    {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::screens()
                                                                             : QList<QScreen*>();
    }
};
} // namespace

int VTNScreens::screenAt(const QPoint& point) const
{
    // Screens are tried in index order, so where geometries overlap the lowest index wins.
    for (int i = 0; i < count(); ++i) {
        if (geometry(i).contains(point))
            return i;
    }
    return -1;
}

VTNScreens* VTNScreens::desktop()
{
    // This is a guarded pointer: once the application deletes the object, the next call creates a
    // new one.
    static QPointer<VTNScreens> screens;
    if (!screens && QCoreApplication::instance())
        screens = new VTNDesktopScreens(QCoreApplication::instance());
    return screens;
}
