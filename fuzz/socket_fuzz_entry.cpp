/*
 * Replays a byte string as socket traffic against a freshly created server or client component,
 * without opening a connection here. Each read or event code goes straight to the component's
 * socket object, the global event queue is drained, and the received text and log are measured
 * against their limits. The component is removed and deleted at the end, so each input starts with
 * a new one.
 */
#include "socket_fuzz_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "catalogue/component_factory.h"
#include "engine/sync_event.h"
#include "engine/synth.h"
#include "io/hardware/network_socket_client.h"
#include "io/hardware/network_socket_server.h"
#include "io/hardware/socket_components.h"
#include "model/inst_custom.h"
#include "model/symbol_table.h"

namespace {

// The static casts below depend on these ids creating exactly these two classes.
constexpr int kServerType = 581, kClientType = 582;

void Fail(const char* what) {
    std::fprintf(stderr, "socket read feed: %s\n", what);
    std::abort();
}

} // namespace

void PrepareSocketReadFeed() {
    InitCatalogue();
    InitSymbolTables();
    RegisterSocketComponents();
}

void FeedSocketReads(const uint8_t* data, size_t size, CSynth* synth) {
    if (size < 1 || !synth)
        return;
    const bool server = data[0] & 1, addressing = data[0] & 2, hex = data[0] & 4, tcp = data[0] & 8;
    CInstCustom* root = synth->m_pRootModule;
    CInst* c = root->CreateInstance(synth, root, WORD(server ? kServerType : kClientType), 0, 0);
    if (!c)
        Fail("no component");
    root->GetContents()->AddInst(c);
    CSyncInstSocket* socket;
    if (server) {
        auto* s = static_cast<CInstNetworkServer*>(c);
        // Logging is switched on so that the log bound below has text to test.
        s->m_bLog = 1;
        s->m_bHex = hex;
        s->m_bTcp = tcp;
        socket = &s->m_pool[0];
    } else {
        auto* n = static_cast<CInstNetworkClient*>(c);
        n->m_bLog = 1;
        n->m_bHex = hex;
        n->m_bTcp = tcp;
        socket = &n->m_socket;
    }
    socket->SetAddressing(addressing);
    socket->SetHex(hex);

    for (size_t i = 1; i < size;) {
        // A length byte of 138 gives a 276-byte read, and 255 gives the longest, 510.
        const size_t length = size_t(data[i++]) * 2;
        if (length == 0) {
            // A zero as the last byte has no event code after it and just ends the loop. Codes are
            // signed: 0xFF arrives as -1.
            if (i < size)
                socket->HandleEvent(int(int8_t(data[i++])));
        } else {
            // The last read is cut to the bytes left, possibly to none.
            const size_t n = std::min(length, size - i);
            socket->HandleData(data + i, n);
            i += n;
        }
        g_syncEventQueue.Drain();
        const CString& received = server ? static_cast<CInstNetworkServer*>(c)->m_received
                                         : static_cast<CInstNetworkClient*>(c)->m_received;
        if (received.GetLength() > 2 * CSocketComm::kReadSize)
            Fail("received text past the read size");
        const ActivityLog& log =
            server ? static_cast<CInstNetworkServer*>(c)->m_log : static_cast<CInstNetworkClient*>(c)->m_log;
        if (log.GetText().GetLength() > int(log.GetLimit()))
            Fail("log past its bound");
    }
    // Taken out of the contents before deletion, so the root keeps no dangling pointer. The last
    // drain keeps queued events from reaching the next input.
    root->GetContents()->RemoveInst(c);
    delete c;
    g_syncEventQueue.Drain();
}
