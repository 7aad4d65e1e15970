#pragma once

#include "vtntouchreport.h"

#include <QList>

#include <memory>

class VTNClock;
class VTNMarkerSearch;
class VTNTouchContext;
class VTNTouchEntity;

// Turns the contacts of successive touch reports into long-lived entities:
// a pointer per finger, matched from report to report by the controller's
// contact identifier, and, with object recognition on, marker objects made
// of groups of fresh pointers. An entity missing from three reports in a row
// is deleted. One tracker per HID device; it runs on the device's thread.
class VTNTouchTracker
{
public:
    explicit VTNTouchTracker(VTNClock* clock = nullptr);
    ~VTNTouchTracker();

    bool objectRecognitionEnabled() const { return m_recognition; }
    void setObjectRecognitionEnabled(bool enabled) { m_recognition = enabled; }
    // 0 none, 1 first-generation markers, 2 second generation (the default).
    int processVersion() const { return m_processVersion; }
    void setProcessVersion(int version);

    // One report: age, match, create, recognise, remove, number.
    void update(const VTNTouchContacts& contacts);
    // The entities after the last report, owned by the tracker.
    const QList<VTNTouchEntity*>& entities() const { return m_entities; }
    // Deletes every entity (capture stopped, device gone).
    void clear();

    // The marker search; tests and benchmarks compare strategies with it.
    void setMarkerSearch(std::unique_ptr<VTNMarkerSearch> search);
    VTNTouchContext& context() { return *m_context; }

private:
    std::unique_ptr<VTNTouchContext> m_context;
    std::unique_ptr<VTNMarkerSearch> m_search;
    QList<VTNTouchEntity*> m_entities;
    VTNTouchContacts m_pending;
    bool m_recognition = false;
    int m_processVersion = 2;
};
