#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QMap>
#include <QVector>

// How the controller firmware treats one named setting.
//
// A value is one or more decimal numbers separated by single spaces (one
// range per number), or one of a few accepted words, or both ("cba t a" or
// "cba t 120"). A property without numbers and words takes any text.
// A keyed property holds one value per selector word ("tste t 5").
struct VTNSimPropertyDefinition
{
    struct Range
    {
        int minimum = 0;
        int maximum = 0;
    };

    QByteArray name;
    QByteArray defaultValue; // keyed: the default of every key
    QVector<Range> numbers;
    QByteArrayList words;
    QByteArrayList keys;
    bool readOnly = false;
    // The controller clamps an out-of-range number instead of refusing it.
    bool clamp = false;
    // Survives a restart only through the flash copy; volatile ones (frame
    // mode, counters) come back at their default.
    bool persistent = true;

    static VTNSimPropertyDefinition number(const QByteArray& name, int defaultValue, int minimum, int maximum);
    static VTNSimPropertyDefinition numberList(const QByteArray& name, const QByteArray& defaultValue, QVector<Range> ranges);
    static VTNSimPropertyDefinition choice(const QByteArray& name, const QByteArray& defaultValue, QByteArrayList words);
    static VTNSimPropertyDefinition constant(const QByteArray& name, const QByteArray& value);
};

// The controller's settings: current values, the copy in flash and the
// factory defaults. Values are keyed by "name" or, for keyed properties and
// settings the firmware adds at run time, by "name key" ("tste t", "fec r3").
// Not thread safe: the controller guards it.
class VTNSimPropertyStore
{
public:
    static const QByteArray kErrorInvalid;
    static const QByteArray kErrorRange;

    void define(const VTNSimPropertyDefinition& definition);
    // Another name under which the controller accepts the same property.
    void alias(const QByteArray& alias, const QByteArray& name);

    bool contains(const QByteArray& name) const;
    const VTNSimPropertyDefinition* definition(const QByteArray& name) const;

    // Runs one text command on a defined property: an empty argument is a
    // query, anything else a setting. Returns the controller's answer.
    QByteArray execute(const QByteArray& name, const QByteArray& argument);

    // Current value; for a keyed property without key, every key's value in
    // order, separated by spaces. Null for unknown names.
    QByteArray value(const QByteArray& key) const;
    QByteArray flashValue(const QByteArray& key) const;
    // Stores a value without any check (presets in tests, derived views).
    void setValue(const QByteArray& key, const QByteArray& value);
    void removeValue(const QByteArray& key);

    // "sdefault": current values back to the factory defaults.
    void restoreDefaults();
    // "ssave": current values to flash.
    void save();
    // The end of a flash write: `contents` (current values taken earlier).
    void setFlash(const QMap<QByteArray, QByteArray>& contents) { m_flash = contents; }
    // "serase": flash back to the factory defaults.
    void eraseFlash();
    // Restart: current values from flash, volatile ones at their default.
    void reloadFromFlash();
    // The flash copy as stored outside the controller (a state file).
    QMap<QByteArray, QByteArray> flashContents() const { return m_flash; }
    // Every current value by key, run-time entries ("fec r3") included.
    QMap<QByteArray, QByteArray> currentContents() const { return m_current; }
    // Takes a stored flash copy; settings it does not mention keep what
    // flash holds.
    void setFlashContents(const QMap<QByteArray, QByteArray>& contents);

    // Checks a setting's words against the definition. On success returns true and
    // the value as the controller would hold it; otherwise the error answer.
    static bool normalise(const VTNSimPropertyDefinition& definition, const QByteArrayList& tokens, QByteArray* result);

private:
    // Whether a value from a stored flash copy may be taken; `value` becomes
    // the one the firmware holds (numbers clamped where the property clamps).
    bool acceptsStored(const QByteArray& key, QByteArray* value) const;
    QByteArray resolve(const QByteArray& name) const;
    QByteArray joinedValue(const QMap<QByteArray, QByteArray>& values, const QByteArray& key) const;

    QHash<QByteArray, VTNSimPropertyDefinition> m_definitions;
    QHash<QByteArray, QByteArray> m_aliases;
    QMap<QByteArray, QByteArray> m_defaults;
    QMap<QByteArray, QByteArray> m_current;
    QMap<QByteArray, QByteArray> m_flash;
};
