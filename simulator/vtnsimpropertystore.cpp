/*
 * Keeps three value maps for the controller's settings: factory defaults, current values and
 * flash, keyed by "name" or "name key". define() seeds all three maps. execute() resolves aliases,
 * picks the key, checks the words through normalise() and writes only to the current map. save(),
 * eraseFlash(), restoreDefaults() and reloadFromFlash() copy whole maps between the three.
 * setFlashContents() filters an outside flash copy through acceptsStored(), which reuses
 * normalise().
 */
#include "vtnsimpropertystore.h"

#include <algorithm>

const QByteArray VTNSimPropertyStore::kErrorInvalid = QByteArrayLiteral("Error: invalid value");
const QByteArray VTNSimPropertyStore::kErrorRange = QByteArrayLiteral("Error: value out of range");

namespace {

// One space joins the two parts; for example, "tste" and "t" give "tste t".
QByteArray keyOf(const QByteArray& name, const QByteArray& key)
{
    return name + ' ' + key;
}

} // namespace

VTNSimPropertyDefinition VTNSimPropertyDefinition::number(const QByteArray& name, int defaultValue, int minimum, int maximum)
{
    VTNSimPropertyDefinition definition;
    definition.name = name;
    definition.defaultValue = QByteArray::number(defaultValue);
    definition.numbers = {{minimum, maximum}};
    return definition;
}

VTNSimPropertyDefinition VTNSimPropertyDefinition::numberList(const QByteArray& name, const QByteArray& defaultValue,
                                               QVector<Range> ranges)
{
    VTNSimPropertyDefinition definition;
    definition.name = name;
    definition.defaultValue = defaultValue;
    definition.numbers = std::move(ranges);
    return definition;
}

VTNSimPropertyDefinition VTNSimPropertyDefinition::choice(const QByteArray& name, const QByteArray& defaultValue,
                                              QByteArrayList words)
{
    VTNSimPropertyDefinition definition;
    definition.name = name;
    definition.defaultValue = defaultValue;
    definition.words = std::move(words);
    return definition;
}

VTNSimPropertyDefinition VTNSimPropertyDefinition::constant(const QByteArray& name, const QByteArray& value)
{
    VTNSimPropertyDefinition definition;
    definition.name = name;
    definition.defaultValue = value;
    definition.readOnly = true;
    definition.persistent = false;
    return definition;
}

// Defining a name again replaces its definition and resets its values in all three maps. A keyed
// property gets one entry per key, an unkeyed one a single entry under its bare name.
void VTNSimPropertyStore::define(const VTNSimPropertyDefinition& definition)
{
    m_definitions.insert(definition.name, definition);
    QByteArrayList keys;
    for (const QByteArray& key : definition.keys)
        keys.append(keyOf(definition.name, key));
    if (keys.isEmpty())
        keys.append(definition.name);
    // A newly defined property starts at its default, in flash as well.
    for (const QByteArray& key : qAsConst(keys)) {
        m_defaults.insert(key, definition.defaultValue);
        m_current.insert(key, definition.defaultValue);
        m_flash.insert(key, definition.defaultValue);
    }
}

// resolve() follows one lookup only, so an alias naming another alias is not followed further.
void VTNSimPropertyStore::alias(const QByteArray& alias, const QByteArray& name)
{
    m_aliases.insert(alias, name);
}

// A name without an alias resolves to itself.
QByteArray VTNSimPropertyStore::resolve(const QByteArray& name) const
{
    return m_aliases.value(name, name);
}

bool VTNSimPropertyStore::contains(const QByteArray& name) const
{
    return m_definitions.contains(resolve(name));
}

const VTNSimPropertyDefinition* VTNSimPropertyStore::definition(const QByteArray& name) const
{
    const auto it = m_definitions.constFind(resolve(name));
    // Points into the hash, so the pointer should not be kept across a later define(), which may
    // rehash.
    return it == m_definitions.cend() ? nullptr : &it.value();
}

// The checks run in order. A single accepted word wins first. Without ranges, the words are joined
// as free text, unless the property only knows words, which makes it an error. With ranges, there
// must be one integer per range, and each out-of-range number is refused or clamped. For example,
// ranges {0,100},{0,100} with clamp turn "5 300" into "5 100".
bool VTNSimPropertyStore::normalise(const VTNSimPropertyDefinition& definition, const QByteArrayList& tokens, QByteArray* result)
{
    if (tokens.size() == 1 && definition.words.contains(tokens.first())) {
        *result = tokens.first();
        return true;
    }
    if (definition.numbers.isEmpty()) {
        // Free text unless the property only knows a few words.
        if (!definition.words.isEmpty()) {
            *result = kErrorInvalid;
            return false;
        }
        *result = tokens.join(' ');
        return true;
    }
    if (tokens.size() != definition.numbers.size()) {
        *result = kErrorInvalid;
        return false;
    }
    QByteArrayList held;
    for (int i = 0; i < tokens.size(); ++i) {
        bool ok = false;
        int n = tokens.at(i).toInt(&ok);
        if (!ok) {
            *result = kErrorInvalid;
            return false;
        }
        const VTNSimPropertyDefinition::Range& range = definition.numbers.at(i);
        if (n < range.minimum || n > range.maximum) {
            if (!definition.clamp) {
                *result = kErrorRange;
                return false;
            }
            n = std::clamp(n, range.minimum, range.maximum);
        }
        // Numbers are held re-formatted, so "007" is held as "7".
        held.append(QByteArray::number(n));
    }
    *result = held.join(' ');
    return true;
}

QByteArray VTNSimPropertyStore::execute(const QByteArray& name, const QByteArray& argument)
{
    const VTNSimPropertyDefinition* s = definition(name);
    if (!s)
        return kErrorInvalid;
    // simplified() collapses whitespace. Splitting an empty argument still gives one empty token,
    // which is removed, so an empty argument becomes a query.
    QByteArrayList tokens = argument.simplified().split(' ');
    tokens.removeAll(QByteArray());

    QByteArray key = s->name;
    if (!s->keys.isEmpty()) {
        // A keyed property asked without a selector answers every key's value, joined in key
        // order.
        if (tokens.isEmpty())
            return value(s->name);
        const QByteArray selector = tokens.takeFirst();
        // "reset" counts only as the sole word on a writable property. On a read-only one it falls
        // through to the selector check.
        if (selector == "reset" && tokens.isEmpty() && !s->readOnly) {
            for (const QByteArray& k : s->keys)
                m_current.insert(keyOf(s->name, k), s->defaultValue);
            return value(s->name);
        }
        if (!s->keys.contains(selector))
            return kErrorInvalid;
        key = keyOf(s->name, selector);
    }
    // A read-only property ignores any value given and answers what it holds.
    if (tokens.isEmpty() || s->readOnly)
        return m_current.value(key);

    QByteArray held;
    // On failure `held` carries the error text, which becomes the answer, and the current value
    // stays as it was.
    if (!normalise(*s, tokens, &held))
        return held;
    m_current.insert(key, held);
    return held;
}

QByteArray VTNSimPropertyStore::joinedValue(const QMap<QByteArray, QByteArray>& values, const QByteArray& key) const
{
    const QByteArray resolved = resolve(key);
    const auto it = m_definitions.constFind(resolved);
    // Missing per-key values add empty parts, so the answer keeps one slot per key.
    if (it != m_definitions.cend() && !it->keys.isEmpty()) {
        QByteArrayList parts;
        for (const QByteArray& k : it->keys)
            parts.append(values.value(keyOf(resolved, k)));
        return parts.join(' ');
    }
    // Unkeyed names and run-time keys such as "fec r3" are not definition names, so they are
    // looked up directly.
    return values.value(resolved);
}

QByteArray VTNSimPropertyStore::value(const QByteArray& key) const
{
    return joinedValue(m_current, key);
}

QByteArray VTNSimPropertyStore::flashValue(const QByteArray& key) const
{
    return joinedValue(m_flash, key);
}

void VTNSimPropertyStore::setValue(const QByteArray& key, const QByteArray& value)
{
    // No check, and the alias is resolved only on the whole key, so "alias key" is stored under
    // exactly that text.
    m_current.insert(resolve(key), value);
}

void VTNSimPropertyStore::removeValue(const QByteArray& key)
{
    m_current.remove(resolve(key));
}

void VTNSimPropertyStore::restoreDefaults()
{
    m_current = m_defaults;
}

void VTNSimPropertyStore::save()
{
    m_flash = m_current;
}

void VTNSimPropertyStore::eraseFlash()
{
    m_flash = m_defaults;
}

// The flash copy comes back as it is, run-time entries included. Only the definitions marked
// non-persistent are then put back to their default.
void VTNSimPropertyStore::reloadFromFlash()
{
    m_current = m_flash;
    for (const VTNSimPropertyDefinition& s : qAsConst(m_definitions)) {
        if (s.persistent)
            continue;
        if (s.keys.isEmpty()) {
            m_current.insert(s.name, s.defaultValue);
        } else {
            for (const QByteArray& k : s.keys)
                m_current.insert(keyOf(s.name, k), s.defaultValue);
        }
    }
}

void VTNSimPropertyStore::setFlashContents(const QMap<QByteArray, QByteArray>& contents)
{
    // A rejected entry leaves the value flash already held, and entries absent from `contents` are
    // not touched.
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        QByteArray held = it.value();
        if (acceptsStored(it.key(), &held))
            m_flash.insert(it.key(), held);
    }
}

bool VTNSimPropertyStore::acceptsStored(const QByteArray& key, QByteArray* value) const
{
    // The key is split at its first space into the property name and a selector.
    const int space = key.indexOf(' ');
    const VTNSimPropertyDefinition* s = definition(space < 0 ? key : key.left(space));
    // Settings the firmware adds at run time ("fec r3") are parsed where used.
    if (!s)
        return true;
    // Constants come from the firmware, not from flash.
    if (s->readOnly)
        return false;
    // A selector needs a keyed property that lists it, and a bare name needs an unkeyed property.
    if (space >= 0 ? !s->keys.contains(key.mid(space + 1)) : !s->keys.isEmpty())
        return false;
    // As the firmware would take it over the text channel: a value that it
    // would refuse there keeps the flash's own.
    QByteArrayList tokens = value->simplified().split(' ');
    tokens.removeAll(QByteArray());
    // A stored value made only of blanks is refused.
    if (tokens.isEmpty())
        return false;
    // normalise() writes the held value or an error into *value; on false the caller discards it.
    return normalise(*s, tokens, value);
}
