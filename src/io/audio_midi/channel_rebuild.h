// The channel connectors of the ASIO components follow the driver's channel count: unlinked
// connectors beyond it are stashed (kept for reuse, in order), linked ones stay.
#pragma once
#include "platform/base/containers.h"

// Conn is CInstInput or CInstOutput; make(n) creates connector n.
template <class Conn, class Make> void RebuildChannels(CObArray& connectors, CObArray& stash, int count, Make make) {
    auto at = [](CObArray& a, int i) { return static_cast<Conn*>(a.GetAt(i)); };
    // 1. The last stashed connector with links comes back with all before it, then as many as
    //    the count asks for.
    if (stash.GetSize() > 0) {
        int last = -1;
        for (int i = 0; i < stash.GetSize(); ++i) {
            if (at(stash, i)->GetLinkCount() > 0)
                last = i;
        }
        for (int i = 0; i <= last; ++i) {
            connectors.Add(stash.GetAt(0));
            stash.RemoveAt(0);
        }
        while (connectors.GetSize() < count && stash.GetSize() > 0) {
            connectors.Add(stash.GetAt(0));
            stash.RemoveAt(0);
        }
    }
    // 2. New ones up to the count.
    while (connectors.GetSize() < count)
        connectors.Add(make(connectors.GetSize()));
    // 3. Unlinked ones from the end go to the front of the stash; the first linked one stops.
    while (connectors.GetSize() > count) {
        const int last = connectors.GetSize() - 1;
        if (at(connectors, last)->GetLinkCount() > 0)
            break;
        stash.InsertAt(0, connectors.GetAt(last));
        connectors.RemoveAt(last);
    }
    // Positions follow the order.
    for (int i = 0; i < connectors.GetSize(); ++i)
        at(connectors, i)->m_index = BYTE(i);
}
