#pragma once

#include <QString>

struct VTNTuioFrame;

// Sends frames as TUIO 1.1 over OSC/UDP: one bundle for /tuio/2Dcur and one
// for /tuio/2Dobj per frame, each with "source", "alive", the "set"
// messages and "fseq".
class VTNTuioSender
{
public:
    VTNTuioSender(const QString& host, quint16 port, const QString& source);
    ~VTNTuioSender();
    VTNTuioSender(const VTNTuioSender&) = delete;
    VTNTuioSender& operator=(const VTNTuioSender&) = delete;

    bool isValid() const { return m_address != nullptr; }
    // False when the datagrams could not be sent; the reason in lastError().
    bool send(const VTNTuioFrame& frame, bool objects);
    QString lastError() const { return m_error; }

private:
    void* m_address = nullptr; // lo_address
    QString m_source;
    QString m_error;
};
