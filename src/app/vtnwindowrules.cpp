/*
 * Holds the small rules the QML documents use for switches, inverted sliders, level steps and
 * cycling, together with the fixed help content. Every function is static and works only on its
 * arguments, so an instance made by provider() carries no state. The help tables are plain arrays
 * that entries() and shortcuts() turn into lists of maps on each call. supportUrl() builds the
 * link a help entry opens from the entry's id, a product ID and a version.
 */
#include "vtnwindowrules.h"

#include "vtndevice.h"

#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace {

// The maker's online support pages.
const char* const kSupportPage = "https://www.vortane.com/support/fw.php?";

// One help entry: the id that supportUrl() sends as "id=", plus the name and description that are
// shown.
struct Entry
{
    int id;
    const char* name;
    const char* description;
};

// entries() keeps this order, which is not sorted by id (124 comes before 123), so a lookup has to
// go by id rather than by position.
const Entry kDeviceFeatures[] = {
    {106, "Device toggle (on/off/stand-by)",
     "Switches the controller's touches off or on. In the middle position the controller is parked in stand-by "
     "while the tool runs and gets its touches back when the tool closes."},
    {111, "Gain", "How strongly the controller amplifies the sensor signal. Raise it for thick glass, lower it "
                  "when touches appear on their own."},
    {112, "Threshold", "How much signal makes a touch. Further right the sensor reacts to lighter touches."},
    {113, "Shield", "Protects the sensor from electrical noise of the display and its surroundings."},
    {114, "Shield level", "How strong the noise protection is. Higher levels are more robust and slightly slower."},
    {115, "Palm", "Ignores large contact areas such as a resting palm or a sleeve."},
    {116, "Palm Rejection Area", "The size above which a contact counts as a palm and is ignored."},
    {117, "Sensor", "Tools that test the sensor foil and show the state of its lines."},
    {118, "Sensor Draw Block Areas", "Draw areas of the sensor that should never report touches."},
    {119, "Restart", "Stores the current settings in the controller and restarts it."},
    {120, "Configuration Wizard", "Guides you step by step through the set-up of a new installation."},
    {121, "Calibration Screens", "Choose the screen that the touch foil is mounted on."},
    {124, "Calibrate", "Touch the targets shown on the screen so that touches land where you touch."},
    {123, "Calibration points", "How many targets the calibration asks you to touch."},
    {134, "Drag mode", "Calibrate by dragging across the screen instead of tapping targets."},
    {128, "Load firmware", "Loads a firmware file into the controller. Do not unplug the controller meanwhile."},
    {126, "Number of touches", "The most touches the controller reports at the same time."},
    {138, "Optimization", "Balances speed against smoothness: Fast follows quick movements, Smooth steadies lines."},
    {127, "Settings File load / Save", "Saves all settings of the controller to a file, or loads them from one."},
    {129, "Factory reset", "Puts every setting of the controller back to its factory default and restarts it."},
};

// Listed in display order, like the device table; the ids are not sorted either.
const Entry kApplicationFeatures[] = {
    {103, "Stand-by", "While on, controllers are parked in stand-by as long as the tool runs, so that touches made "
                      "while testing do not move the mouse pointer."},
    {110, "Tab Tuio", "Sends the touches of every controller as TUIO messages to other applications."},
    {125, "Touch test", "Draws your touches across the whole screen to check the installation."},
    {132, "Maximize/Full screen", "Shows the view alone, filling the screen. Esc brings the panels back."},
    {104, "Frame color", "Changes the colours the sensor frame is drawn in."},
    {142, "Object Recognition Representation", "Shows marker objects recognised on the sensor."},
    {143, "Tag", "Shows the identity of each recognised marker object."},
    {144, "Tag +", "Shows the identity, position and angle of each recognised marker object."},
    {141, "Frame Representation", "Shows the raw signal of every sensor cell."},
    {140, "Touches Representation", "Shows the touches the controller reports."},
};

// Help text only: a key combination as it is shown and what it does. Nothing in this file binds a
// key.
struct Shortcut
{
    const char* key;
    const char* action;
};

const Shortcut kShortcuts[] = {
    {"F1", "Show or hide help"},
    {"F11", "Full screen on/off"},
    {"Esc", "Leave full screen, or show the hidden panels again"},
    {"Ctrl+G", "Close the global settings and TUIO panels"},
    {"Alt+S", "Toggle Stand-by"},
    {"Alt+B", "Frame colour"},
    {"Alt+F", "Frame capture on/off"},
    {"Alt+T", "Touch capture on/off"},
    {"Alt+,", "Next settings tab"},
    {"Tab", "Next controller"},
    {"E", "Enable or disable touch"},
    {"R", "Restart the controller"},
    {"PageUp / PageDown", "Gain up / down"},
    {"+ / -", "Threshold up / down"},
    {"P", "Palm rejection on/off"},
    {"Ctrl+P / Ctrl+O", "Larger / smaller palm rejection area"},
    {"X", "Shield on/off"},
    {"Ctrl+X / Ctrl+Z", "Shield up / down"},
    {"M / N", "More / fewer touches"},
    {"Alt++ / Alt+-", "Optimization towards Smooth / Fast"},
    {"Ctrl+L / Ctrl+S", "Load / save a settings file"},
    {"W", "Load a firmware file"},
    {"Ctrl+Alt+F", "Factory reset"},
    {"C", "Touch test (while touch is enabled)"},
    {"Alt+O", "Show or hide the TUIO panel"},
    {"Alt+P", "Security PIN"},
    {"Alt+Shift+C", "Show or hide the console"},
    {"Alt+Shift+P", "Save a picture of the window"},
    {"Ctrl+Q", "Quit"},
};

// N is taken from the array's type, so adding a row needs no other change. Each row becomes a map
// with the keys "id", "name" and "description", in table order, with its strings read as UTF-8.
template<std::size_t N>
QVariantList entries(const Entry (&table)[N])
{
    QVariantList list;
    for (const Entry& e : table) {
        list << QVariantMap{{QStringLiteral("id"), e.id},
                            {QStringLiteral("name"), QString::fromUtf8(e.name)},
                            {QStringLiteral("description"), QString::fromUtf8(e.description)}};
    }
    return list;
}

} // namespace

VTNWindowRules::VTNWindowRules(QObject* parent)
    : QObject(parent)
{
}

bool VTNWindowRules::isStacked(qreal width, qreal height)
{
    // A square window counts as wide, so 800 by 800 is not stacked.
    return height > width;
}

int VTNWindowRules::touchSwitchPosition(int mode)
{
    // Any mode other than 0 and 1, including a negative one, goes to Middle.
    switch (mode) {
    case 0:
        return Off;
    case 1:
        return On;
    default:
        return Middle;
    }
}

QString VTNWindowRules::touchModeText(int mode)
{
    // Unlike the switch position, a mode outside 0 to 3 gives an empty text while the switch still
    // shows Middle.
    switch (mode) {
    case 0:
        return QStringLiteral("OFF");
    case 1:
        return QStringLiteral("ON");
    case 2:
    case 3:
        return QStringLiteral("Stand-by");
    default:
        return QString();
    }
}

int VTNWindowRules::toggledTouchMode(int mode)
{
    // Example: 0 gives 1, 2 or 3 gives 1, and 1 gives 0; an unknown mode also gives 1.
    return mode == 1 ? 0 : 1;
}

qreal VTNWindowRules::inverted(qreal value, qreal minimum, qreal maximum)
{
    // Mirrors the value within the range: with minimum 1 and maximum 10, 3 becomes 8 and 8 becomes
    // 3. Applying it twice gives the original value back.
    return minimum + maximum - value;
}

int VTNWindowRules::levelSwitchPosition(int level)
{
    // Every negative level goes to Middle, not only -1.
    if (level < 0)
        return Middle;
    return level == 0 ? Off : On;
}

int VTNWindowRules::toggledLevel(int level)
{
    // Any negative level returns -1. Every level above 0 goes to 0, so level 3 toggled becomes 0
    // and then 1, not 3 again.
    if (level < 0)
        return -1;
    return level == 0 ? 1 : 0;
}

int VTNWindowRules::steppedLevel(int level, int step, int minimum, int maximum)
{
    // Example with minimum 1: a level of 0 (off) or -1 stays as it is; it has to be switched on
    // before it can step.
    if (level < minimum)
        return level;
    // The upper bound is raised to the minimum so that std::clamp never gets a maximum below its
    // minimum. Example in the range 1 to 5: level 4 with step 3 gives 5, and level 2 with step -5
    // gives 1.
    return std::clamp(level + step, minimum, std::max(minimum, maximum));
}

int VTNWindowRules::next(int index, int count)
{
    // With no items there is nothing to select, whatever the index.
    if (count <= 0)
        return -1;
    // A negative index starts at the first item, and an index past the end also wraps: index 5 of
    // 3 gives (5 + 1) % 3 = 0.
    return index < 0 ? 0 : (index + 1) % count;
}

QStringList VTNWindowRules::frameColorSchemes()
{
    // There are three schemes, so next(index, 3) cycles through them as 0, 1, 2, 0.
    return {QStringLiteral("WHITE"), QStringLiteral("BLACK"), QStringLiteral("#78dc46")};
}

QVariantList VTNWindowRules::deviceFeatures()
{
    return entries(kDeviceFeatures);
}

QVariantList VTNWindowRules::applicationFeatures()
{
    return entries(kApplicationFeatures);
}

QVariantList VTNWindowRules::shortcuts()
{
    QVariantList list;
    // Uses the same UTF-8 conversion as entries(), with the keys "key" and "action".
    for (const Shortcut& s : kShortcuts) {
        list << QVariantMap{{QStringLiteral("key"), QString::fromUtf8(s.key)},
                            {QStringLiteral("action"), QString::fromUtf8(s.action)}};
    }
    return list;
}

QString VTNWindowRules::supportUrl(int id, const QString& productId, const QString& version)
{
    // The product ID and the version are percent-encoded, so the version "1.2 b" becomes
    // "1.2%20b". Example: id 119, product "12" and version "1.2" give the prefix followed by
    // "id=119&prod=12&version=1.2".
    return QLatin1String(kSupportPage) + QStringLiteral("id=") + QString::number(id) + QStringLiteral("&prod=")
           + QString::fromLatin1(QUrl::toPercentEncoding(productId)) + QStringLiteral("&version=")
           + QString::fromLatin1(QUrl::toPercentEncoding(version));
}

QString VTNWindowRules::supportUrlFor(int id, VTNDevice* device, const QString& version)
{
    // Without a device the product part is empty ("prod=&version="); with a device, its product ID
    // is written in decimal.
    return supportUrl(id, device ? QString::number(device->productID()) : QString(), version);
}

QObject* VTNWindowRules::provider(QQmlEngine*, QJSEngine*)
{
    // Each call creates a new object without a parent; since the class has no fields, every
    // instance behaves the same.
    return new VTNWindowRules;
}
