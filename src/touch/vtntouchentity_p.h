#pragma once

#include "vtntouchentity.h"
#include "vtntouchreport.h"

#include <array>
#include <bitset>

class VTNClock;

// Instance numbers 1..999 of one entity class. A number returns to the pool
// when its entity is deleted.
class VTNTouchNumberPool
{
public:
    static constexpr int kMax = 999;

    // The next free number from the rotating counter, or 0 when all are used.
    int take();
    void give(int number);
    int inUse() const { return m_inUse; }
    bool isUsed(int number) const { return number >= 1 && number <= kMax && m_used[std::size_t(number)]; }

private:
    std::bitset<kMax + 1> m_used;
    int m_inUse = 0;
    int m_next = 1;
};

// What the entities of one tracker share: its clock and its number pools.
class VTNTouchContext
{
public:
    enum Pool { PointerPool, TriangleV1Pool, TriangleV2Pool, QuadV1Pool, QuadCenterPool, QuadOppositePool, NoPool };

    explicit VTNTouchContext(VTNClock* clock);

    VTNClock* clock() const { return m_clock; }
    qint64 now() const;
    VTNTouchNumberPool& pool(Pool pool) { return m_pools[std::size_t(pool)]; }

private:
    VTNClock* m_clock;
    std::array<VTNTouchNumberPool, NoPool> m_pools;
};

class VTNTouchEntityPrivate
{
public:
    static constexpr qint8 kAliveReports = 3;
    static constexpr int kHistoryLimit = 100;

    VTNTouchEntityPrivate(VTNTouchContext* context, int type, int spec, VTNTouchContext::Pool pool);
    virtual ~VTNTouchEntityPrivate();

    // Takes the contact when it belongs to this entity.
    virtual bool takeContact(const VTNRawContact& contact) = 0;
    virtual void finishUpdate() {}
    virtual void refresh() { alive = kAliveReports; }
    virtual void age()
    {
        if (alive > 0)
            --alive;
    }
    virtual void release() { alive = 0; }
    virtual bool isAlive() const { return alive > 0 && !removed; }
    // Gives the entity an instance number from its class's pool, once.
    virtual void assignNumber();
    virtual QVector<QPoint> footPositions() const { return {current.position()}; }

    // The current properties go to the history and `properties` become current.
    void addProperties(const VTNTouchEntityProperties& properties);
    int number() const { return int(identifier % 100000 % 1000); }
    bool locked() const;
    // Updated in this report: the counter is reset after the report's ageing.
    bool updatedNow() const { return alive == kAliveReports; }

    VTNTouchEntity* q_ptr = nullptr;
    VTNTouchContext* context;
    int type;
    quint32 identifier;
    qint8 alive = 0;
    qint64 timestamp;
    qint64 lockTimeout = 1000;
    bool removed = false;
    VTNTouchEntityProperties first;
    VTNTouchEntityProperties current;
    QVector<VTNTouchEntityProperties> history;

private:
    VTNTouchContext::Pool m_pool;
};

class VTNTouchPointerPrivate : public VTNTouchEntityPrivate
{
public:
    VTNTouchPointerPrivate(VTNTouchContext* context, int contactId);

    bool takeContact(const VTNRawContact& contact) override;
    void release() override;
    bool isAlive() const override;

    // A new pointer with this one's contact, state and history but without
    // its number: a marker's foot that takes a pointer over.
    static VTNTouchPointer* takeOver(const VTNTouchPointer* pointer);
    static VTNTouchPointer* create(VTNTouchContext* context, const VTNRawContact& contact);

    int contactId;
    int spec = 1;
};

inline VTNTouchPointerPrivate* pointerPrivate(VTNTouchEntity* entity)
{
    return static_cast<VTNTouchPointerPrivate*>(entity->d_func());
}
