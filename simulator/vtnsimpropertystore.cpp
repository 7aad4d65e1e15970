#include "vtnsimpropertystore.h"

#include <algorithm>

const QByteArray VTNSimPropertyStore::kErrorInvalid = QByteArrayLiteral("Error: invalid value");
const QByteArray VTNSimPropertyStore::kErrorRange = QByteArrayLiteral("Error: value out of range");

namespace {

QByteArray keyOf(const QByteArray& name, const QByteArray& key)
{
    return name + ' ' + key;
}

} // namespace

VTNSimPropertySpec VTNSimPropertySpec::number(const QByteArray& name, int defaultValue, int minimum, int maximum)
{
    VTNSimPropertySpec spec;
    spec.name = name;
    spec.defaultValue = QByteArray::number(defaultValue);
    spec.numbers = {{minimum, maximum}};
    return spec;
}

VTNSimPropertySpec VTNSimPropertySpec::numberList(const QByteArray& name, const QByteArray& defaultValue,
                                               QVector<Range> ranges)
{
    VTNSimPropertySpec spec;
    spec.name = name;
    spec.defaultValue = defaultValue;
    spec.numbers = std::move(ranges);
    return spec;
}

VTNSimPropertySpec VTNSimPropertySpec::choice(const QByteArray& name, const QByteArray& defaultValue,
                                              QByteArrayList words)
{
    VTNSimPropertySpec spec;
    spec.name = name;
    spec.defaultValue = defaultValue;
    spec.words = std::move(words);
    return spec;
}

VTNSimPropertySpec VTNSimPropertySpec::constant(const QByteArray& name, const QByteArray& value)
{
    VTNSimPropertySpec spec;
    spec.name = name;
    spec.defaultValue = value;
    spec.readOnly = true;
    spec.persistent = false;
    return spec;
}

void VTNSimPropertyStore::define(const VTNSimPropertySpec& spec)
{
    m_specs.insert(spec.name, spec);
    QByteArrayList keys;
    for (const QByteArray& key : spec.keys)
        keys.append(keyOf(spec.name, key));
    if (keys.isEmpty())
        keys.append(spec.name);
    // A newly defined property starts at its default, in flash as well.
    for (const QByteArray& key : qAsConst(keys)) {
        m_defaults.insert(key, spec.defaultValue);
        m_current.insert(key, spec.defaultValue);
        m_flash.insert(key, spec.defaultValue);
    }
}

void VTNSimPropertyStore::alias(const QByteArray& alias, const QByteArray& name)
{
    m_aliases.insert(alias, name);
}

QByteArray VTNSimPropertyStore::resolve(const QByteArray& name) const
{
    return m_aliases.value(name, name);
}

bool VTNSimPropertyStore::contains(const QByteArray& name) const
{
    return m_specs.contains(resolve(name));
}

const VTNSimPropertySpec* VTNSimPropertyStore::spec(const QByteArray& name) const
{
    const auto it = m_specs.constFind(resolve(name));
    return it == m_specs.cend() ? nullptr : &it.value();
}

bool VTNSimPropertyStore::normalise(const VTNSimPropertySpec& spec, const QByteArrayList& tokens, QByteArray* result)
{
    if (tokens.size() == 1 && spec.words.contains(tokens.first())) {
        *result = tokens.first();
        return true;
    }
    if (spec.numbers.isEmpty()) {
        // Free text unless the property only knows a few words.
        if (!spec.words.isEmpty()) {
            *result = kErrorInvalid;
            return false;
        }
        *result = tokens.join(' ');
        return true;
    }
    if (tokens.size() != spec.numbers.size()) {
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
        const VTNSimPropertySpec::Range& range = spec.numbers.at(i);
        if (n < range.minimum || n > range.maximum) {
            if (!spec.clamp) {
                *result = kErrorRange;
                return false;
            }
            n = std::clamp(n, range.minimum, range.maximum);
        }
        held.append(QByteArray::number(n));
    }
    *result = held.join(' ');
    return true;
}

QByteArray VTNSimPropertyStore::execute(const QByteArray& name, const QByteArray& argument)
{
    const VTNSimPropertySpec* s = spec(name);
    if (!s)
        return kErrorInvalid;
    QByteArrayList tokens = argument.simplified().split(' ');
    tokens.removeAll(QByteArray());

    QByteArray key = s->name;
    if (!s->keys.isEmpty()) {
        if (tokens.isEmpty())
            return value(s->name);
        const QByteArray selector = tokens.takeFirst();
        if (selector == "reset" && tokens.isEmpty() && !s->readOnly) {
            for (const QByteArray& k : s->keys)
                m_current.insert(keyOf(s->name, k), s->defaultValue);
            return value(s->name);
        }
        if (!s->keys.contains(selector))
            return kErrorInvalid;
        key = keyOf(s->name, selector);
    }
    if (tokens.isEmpty() || s->readOnly)
        return m_current.value(key);

    QByteArray held;
    if (!normalise(*s, tokens, &held))
        return held;
    m_current.insert(key, held);
    return held;
}

QByteArray VTNSimPropertyStore::joinedValue(const QMap<QByteArray, QByteArray>& values, const QByteArray& key) const
{
    const QByteArray resolved = resolve(key);
    const auto it = m_specs.constFind(resolved);
    if (it != m_specs.cend() && !it->keys.isEmpty()) {
        QByteArrayList parts;
        for (const QByteArray& k : it->keys)
            parts.append(values.value(keyOf(resolved, k)));
        return parts.join(' ');
    }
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

void VTNSimPropertyStore::reloadFromFlash()
{
    m_current = m_flash;
    for (const VTNSimPropertySpec& s : qAsConst(m_specs)) {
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
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        m_flash.insert(it.key(), it.value());
}
