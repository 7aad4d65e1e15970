/*
 * Drives the tracker one report at a time. Contacts are matched to existing entities and unmatched
 * ones become new pointers. With recognition on, a process for the chosen generation forms markers
 * and the markers check their shape. Dead entities are then deleted, and the survivors are
 * numbered and finished.
 */
#include "vtntouchtracker.h"
#include "vtnmarkersearch.h"
#include "vtntouchentity_p.h"
#include "vtntouchentityprocess.h"

#include <array>

VTNTouchTracker::VTNTouchTracker(VTNClock* clock)
    : m_context(std::make_unique<VTNTouchContext>(clock))
    , m_search(std::make_unique<VTNCombinationMarkerSearch>())
{
}

VTNTouchTracker::~VTNTouchTracker()
{
    clear();
}

void VTNTouchTracker::setProcessVersion(int version)
{
    // 5 becomes 2 and -1 becomes 0.
    m_processVersion = qBound(0, version, 2);
}

void VTNTouchTracker::clear()
{
    qDeleteAll(m_entities);
    m_entities.clear();
}

void VTNTouchTracker::setMarkerSearch(std::unique_ptr<VTNMarkerSearch> search)
{
    // A null search is ignored, so the tracker always keeps one.
    if (search)
        m_search = std::move(search);
}

void VTNTouchTracker::update(const VTNTouchContacts& contacts)
{
    m_pending = contacts;
    // One flag per contact slot marks the contacts an entity already took.
    std::array<bool, VTNTouchContacts::kMaxContacts> consumed{};

    // Every entity is aged before any contact is matched.
    for (VTNTouchEntity* entity : qAsConst(m_entities))
        entity->d_func()->age();

    if (!m_entities.isEmpty()) {
        for (int c = 0; c < m_pending.size(); ++c) {
            // Entities are asked in list order and the first to take a contact wins; with
            // recognition off, markers are skipped.
            for (VTNTouchEntity* entity : qAsConst(m_entities)) {
                if (!m_recognition && !entity->isPointer())
                    continue;
                if (entity->d_func()->takeContact(m_pending.at(c))) {
                    consumed[std::size_t(c)] = true;
                    break;
                }
            }
        }
    }

    for (int c = 0; c < m_pending.size(); ++c) {
        // A contact that no entity took becomes a new pointer only if it carries a valid
        // identifier.
        if (!consumed[std::size_t(c)] && m_pending.at(c).hasValidId())
            m_entities.append(VTNTouchPointerPrivate::create(m_context.get(), m_pending.at(c)));
    }
    m_pending.clear();

    if (m_recognition && (m_processVersion == 1 || m_processVersion == 2)) {
        std::unique_ptr<VTNTouchEntityProcess> process;
        // A new process is built for each report, so it carries no state between reports; version
        // 0 skips recognition.
        if (m_processVersion == 1)
            process = std::make_unique<VTNTouchEntityProcessV1>(m_context.get(), m_search.get());
        else
            process = std::make_unique<VTNTouchEntityProcessV2>(m_context.get(), m_search.get());
        process->process(m_entities);
        for (VTNTouchEntity* entity : qAsConst(m_entities)) {
            if (!entity->isPointer() && !entity->d_func()->removed)
                entity->d_func()->refresh();
        }
    }

    // Entities dead after aging and refresh, or flagged removed, are deleted before numbering.
    for (auto it = m_entities.begin(); it != m_entities.end();) {
        VTNTouchEntityPrivate* d = (*it)->d_func();
        if (!d->isAlive() || d->removed) {
            delete *it;
            it = m_entities.erase(it);
        } else {
            ++it;
        }
    }

    for (VTNTouchEntity* entity : qAsConst(m_entities)) {
        entity->d_func()->assignNumber();
        entity->d_func()->finishUpdate();
    }
}
