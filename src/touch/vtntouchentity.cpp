/*
 * Holds the state behind tracked touches: instance-number pools, the per-tracker clock and pools,
 * the shared entity state with its history, and the pointer kind. A public entity owns its private
 * object through d_ptr and is pointed back to through q_ptr. Identifiers begin as type·100000 +
 * spec·1000 and gain a pool number when assignNumber() runs; the destructor returns that number.
 * Pointers are made by create() from a first contact, follow that contact through takeContact(),
 * and are copied without a number by takeOver() when a marker adopts them.
 */
#include "vtntouchentity.h"
#include "vtntouchentity_p.h"
#include "vtnclock.h"

// The search starts at the rotating cursor and always ends, because fewer than kMax numbers are in
// use. The cursor wraps from 999 to 1 and never yields 0. Example: with 1..3 taken and 2 given
// back, the next take() returns 4, not 2.
int VTNTouchNumberPool::take()
{
    if (m_inUse >= kMax)
        return 0;
    int candidate = m_next;
    while (m_used[std::size_t(candidate)])
        candidate = candidate == kMax ? 1 : candidate + 1;
    m_used[std::size_t(candidate)] = true;
    ++m_inUse;
    m_next = candidate == kMax ? 1 : candidate + 1;
    return candidate;
}

// Numbers out of range or already free are ignored, so giving a number twice cannot push the
// in-use count below the true one.
void VTNTouchNumberPool::give(int number)
{
    if (!isUsed(number))
        return;
    m_used[std::size_t(number)] = false;
    --m_inUse;
}

// A null clock falls back to the system clock.
VTNTouchContext::VTNTouchContext(VTNClock* clock)
    : m_clock(clock ? clock : VTNClock::system())
{
}

qint64 VTNTouchContext::now() const
{
    return m_clock->monotonicMsecs();
}

// The instance-number part starts at 0. Example: a pointer (type 1, spec 1) is 101000 until
// numbered, and 101007 with number 7.
VTNTouchEntityPrivate::VTNTouchEntityPrivate(VTNTouchContext* context, int type, int spec,
                                             VTNTouchContext::Pool pool)
    : context(context)
    , type(type)
    , identifier(quint32(type * 100000 + spec * 1000))
    , timestamp(context->now())
    , m_pool(pool)
{
}

// Only a number actually taken goes back; entities without a pool or without a number return
// nothing.
VTNTouchEntityPrivate::~VTNTouchEntityPrivate()
{
    if (m_pool != VTNTouchContext::NoPool && number() != 0)
        context->pool(m_pool).give(number());
}

// Runs at most once successfully, since a second call finds number() non-zero. If the pool is
// exhausted, take() adds 0, the entity stays unnumbered, and a later call may still succeed.
void VTNTouchEntityPrivate::assignNumber()
{
    if (m_pool == VTNTouchContext::NoPool || number() != 0)
        return;
    identifier += quint32(context->pool(m_pool).take());
}

void VTNTouchEntityPrivate::addProperties(const VTNTouchEntityProperties& properties)
{
    // Every call pushes the previous current state, the first call included. After the first call
    // the history has one entry, which is how first gets set. Beyond 100 entries, the oldest are
    // dropped from the front.
    history.append(current);
    current = properties;
    if (history.size() == 1)
        first = properties;
    if (history.size() > kHistoryLimit)
        history.remove(0, history.size() - kHistoryLimit);
}

bool VTNTouchEntityPrivate::locked() const
{
    // True strictly more than lockTimeout milliseconds after creation (1000 by default).
    return context->now() - timestamp > lockTimeout;
}

VTNTouchPointerPrivate::VTNTouchPointerPrivate(VTNTouchContext* context, int contactId)
    : VTNTouchEntityPrivate(context, VTNTouchEntity::Pointer, 1, VTNTouchContext::PointerPool)
    , contactId(contactId)
{
}

bool VTNTouchPointerPrivate::takeContact(const VTNRawContact& contact)
{
    // Contacts without a valid id, or with another id, are left for other entities; a taken
    // contact resets alive to three reports.
    if (!contact.hasValidId() || contact.id != contactId)
        return false;
    addProperties(VTNTouchEntityProperties(QPoint(contact.x, contact.y), contact.pressure, 0.0f, 0));
    refresh();
    return true;
}

void VTNTouchPointerPrivate::release()
{
    VTNTouchEntityPrivate::release();
    // kNoContact makes isAlive() fail even if refresh() later raises alive again.
    contactId = VTNRawContact::kNoContact;
}

bool VTNTouchPointerPrivate::isAlive() const
{
    return VTNTouchEntityPrivate::isAlive() && contactId < VTNRawContact::kNoContact;
}

VTNTouchPointer* VTNTouchPointerPrivate::create(VTNTouchContext* context, const VTNRawContact& contact)
{
    // The public entity takes ownership of the private object through d_ptr.
    auto* pointer = new VTNTouchPointer(*new VTNTouchPointerPrivate(context, contact.id));
    VTNTouchPointerPrivate* d = pointer->d_func();
    d->addProperties(VTNTouchEntityProperties(QPoint(contact.x, contact.y), contact.pressure, 0.0f, 0));
    d->refresh();
    return pointer;
}

// The copy keeps the contact id and copies liveness, creation time and all states. Its identifier
// is rebuilt from type and spec without a number, so the original's number stays with the original
// until that entity is deleted.
VTNTouchPointer* VTNTouchPointerPrivate::takeOver(const VTNTouchPointer* pointer)
{
    const VTNTouchPointerPrivate* from = pointer->d_func();
    auto* copy = new VTNTouchPointer(*new VTNTouchPointerPrivate(from->context, from->contactId));
    VTNTouchPointerPrivate* d = copy->d_func();
    d->alive = from->alive;
    d->timestamp = from->timestamp;
    d->first = from->first;
    d->current = from->current;
    d->history = from->history;
    return copy;
}

VTNTouchEntity::VTNTouchEntity(VTNTouchEntityPrivate& dd)
    : d_ptr(&dd)
{
    // Lets the private side reach its public entity.
    dd.q_ptr = this;
}

VTNTouchEntity::~VTNTouchEntity() = default;

quint32 VTNTouchEntity::identifier() const { return d_ptr->identifier; }
int VTNTouchEntity::type() const { return d_ptr->type; }
bool VTNTouchEntity::isPointer() const { return d_ptr->type == Pointer; }
// MarkerV2 counts as both a triangle and a quad; the entity's class tells which one it is.
bool VTNTouchEntity::isTriangle() const { return d_ptr->type == Triangle || d_ptr->type == MarkerV2; }
bool VTNTouchEntity::isQuad() const { return d_ptr->type == Quad || d_ptr->type == MarkerV2; }
bool VTNTouchEntity::locked() const { return d_ptr->locked(); }
qint64 VTNTouchEntity::timestamp() const { return d_ptr->timestamp; }
QPoint VTNTouchEntity::position() const { return d_ptr->current.position(); }
quint32 VTNTouchEntity::pressure() const { return d_ptr->current.pressure(); }
quint32 VTNTouchEntity::radius() const { return d_ptr->current.radius(); }
float VTNTouchEntity::rotation() const { return d_ptr->current.rotation(); }
VTNTouchEntityProperties VTNTouchEntity::properties() const { return d_ptr->current; }
QVector<VTNTouchEntityProperties> VTNTouchEntity::history() const { return d_ptr->history; }
const QVector<VTNTouchEntityProperties>& VTNTouchEntity::constHistory() const { return d_ptr->history; }
QVector<QPoint> VTNTouchEntity::footPositions() const { return d_ptr->footPositions(); }

VTNTouchPointer::VTNTouchPointer(VTNTouchPointerPrivate& dd)
    : VTNTouchEntity(dd)
{
}

int VTNTouchPointer::contactId() const { return d_func()->contactId; }

// The static_cast holds because pointers are only built around a VTNTouchPointerPrivate here.
VTNTouchPointerPrivate* VTNTouchPointer::d_func()
{
    return static_cast<VTNTouchPointerPrivate*>(d_ptr.get());
}

const VTNTouchPointerPrivate* VTNTouchPointer::d_func() const
{
    return static_cast<const VTNTouchPointerPrivate*>(d_ptr.get());
}
