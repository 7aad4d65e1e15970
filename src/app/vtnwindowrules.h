#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QJSEngine;
class QQmlEngine;
class VTNDevice;

// The small decisions of the main window and the settings views, kept out
// of the documents: switch positions, inverted sliders, level steps, cycles,
// and the help content with its links to the online support pages.
class VTNWindowRules : public QObject
{
    Q_OBJECT

public:
    // Positions of the three-position switches.
    enum SwitchPosition { Off = 0, Middle = 1, On = 2 };
    Q_ENUM(SwitchPosition)

    explicit VTNWindowRules(QObject* parent = nullptr);

    // Top bar below the content row when the window is taller than wide.
    Q_INVOKABLE static bool isStacked(qreal width, qreal height);

    // Touch mode: Disabled 0 and Enabled 1 put the switch at Off and On, the
    // soft (stand-by) modes 2 and 3, and an unknown mode, in the middle.
    Q_INVOKABLE static int touchSwitchPosition(int mode);
    Q_INVOKABLE static QString touchModeText(int mode);
    // The mode after a click or "E": from the middle to Enabled, otherwise
    // Enabled and Disabled swap.
    Q_INVOKABLE static int toggledTouchMode(int mode);

    // Sliders that show a device value upside down.
    Q_INVOKABLE static qreal inverted(qreal value, qreal minimum, qreal maximum);

    // Shield and palm rejection: level -1 (custom settings) in the middle,
    // 0 off, any level above on.
    Q_INVOKABLE static int levelSwitchPosition(int level);
    // The level after a click or the on/off key: off goes to 1, on to 0;
    // -1 stays -1, which means: ask before discarding the custom settings.
    Q_INVOKABLE static int toggledLevel(int level);
    // One step within [minimum, maximum]; a level below the minimum (off,
    // custom) does not step.
    Q_INVOKABLE static int steppedLevel(int level, int step, int minimum, int maximum);

    // The index after `index` among `count`, wrapping; -1 when count is 0.
    Q_INVOKABLE static int next(int index, int count);
    // Frame colour schemes, by index.
    Q_INVOKABLE static QStringList frameColorSchemes();

    // Help: [{id, name, description}] and [{key, action}].
    Q_INVOKABLE static QVariantList deviceFeatures();
    Q_INVOKABLE static QVariantList applicationFeatures();
    Q_INVOKABLE static QVariantList shortcuts();
    // The online support page of a help entry.
    static QString supportUrl(int id, const QString& productId, const QString& version);
    Q_INVOKABLE static QString supportUrlFor(int id, VTNDevice* device, const QString& version);

    static QObject* provider(QQmlEngine* engine, QJSEngine* scriptEngine);
};
