// A MIDI message held back for later, as the voice components and the program changer keep it.
#pragma once
#include "platform/base/containers.h"

class CMidiEvent : public CObject {
public:
    CMidiEvent(short status, short channel, short data1, short data2)
        : m_status(status), m_data1(data1), m_data2(data2), m_channel(channel) {}
    ~CMidiEvent() override = default;

    short m_status;
    short m_data1; // note
    short m_data2; // velocity
    short m_channel;
};
