/*
 * Builds a two-component patch in the caller's engine, a source of settings linked to one of the
 * two COM receivers, and pushes the input through the receiver's SortByte one byte at a time. The
 * sync event queue is drained at intervals, after which the partial item and the log are checked
 * against their bounds. Everything added is removed again at the end, because the same engine
 * serves the next input.
 */
#include "com_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "catalogue/component_factory.h"
#include "engine/sync_event.h"
#include "engine/synth.h"
#include "io/hardware/com_port_string.h"
#include "io/hardware/com_receive.h"
#include "io/hardware/serial_components.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

namespace {

constexpr int kComPort = 586, kComRcvStr = 656;

// One output answering the terminator and the hex setting.
class CFeedSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CFeedSource"; }
    int R2L_GetInt(int, int) override { return m_int; }
    bool R2L_GetBoolean(int, int) override { return m_bool; }
    CString R2L_GetString(int, int, int) override { return CString::Formatted("%d", m_int); }
    int m_int = 0;
    bool m_bool = false;
};

void Fail(const char* what) {
    std::fprintf(stderr, "com receive feed: %s\n", what);
    std::abort();
}

// Sets both ends before adding the link and notifying the connectors, so a component that reads
// its input on the notice finds the source there.
CLink* Link(CInstCustom* root, CInst* from, int out, CInst* to, int in) {
    auto* link = new CLink(root);
    link->SetOutput(from->GetOutput(out));
    link->SetInput(to->GetInput(in));
    root->GetContents()->AddLink(link);
    link->GetOutput()->LinksChanged();
    link->GetInput()->LinksChanged();
    return link;
}

} // namespace

void PrepareComReceiveFeed() {
    InitCatalogue();
    InitSymbolTables();
    RegisterSerialComponents();
}

void FeedComReceive(const uint8_t* data, size_t size, CSynth* synth) {
    if (size < 3 || !synth)
        return;
    const bool comPort = data[0] & 1;
    bool hex = data[0] & 2;
    const bool linked = data[0] & 4;
    const bool flipHex = data[0] & 8;
    // Low byte first, then sign-extended: FF FF gives -1 and 0D 00 gives 13.
    const int terminator = int16_t(uint16_t(data[1] | data[2] << 8));
    CInstCustom* root = synth->m_pRootModule;

    // Lives on the stack and is used by the source, which is deleted before this function returns.
    CSymbol symbol;
    symbol.AddOutput(comPort ? ctInt : ctString, 4.0f, 1.0f, "");
    symbol.AddOutput(ctBoolean, 4.0f, 2.0f, "");
    auto* source = new CFeedSource(synth, root, &symbol, 0, 0);
    root->GetContents()->AddInst(source);
    source->m_int = terminator;
    source->m_bool = hex;

    CInst* c = root->CreateInstance(synth, root, WORD(comPort ? kComPort : kComRcvStr), 0, 0);
    if (!c)
        Fail("no component");
    root->GetContents()->AddInst(c);
    // Logging on, so that every received line is written.
    source->m_bool = true;
    Link(root, source, 1, c, comPort ? CInstComPortString::kInLog : 8);
    // One boolean output feeds both the log and the hex input, so it is true while the log link is
    // made and takes the hex setting before that link follows.
    source->m_bool = hex;
    if (comPort)
        Link(root, source, 1, c, CInstComPortString::kInHex);
    // COM Receive String gets its terminator link whatever bit 2 says, and receives the number as
    // text, 13 as "13".
    if (linked || !comPort)
        Link(root, source, 0, c, comPort ? CInstComPortString::kInTerminator : 7);
    // The copies the reader uses are taken as at Open.
    if (comPort)
        static_cast<CInstComPortString*>(c)->L2R_TriggerId(synth->NextTriggerId(),
                                                           CInstComPortString::kInTerminator);
    else
        c->L2R_TriggerId(synth->NextTriggerId(), 7);

    for (size_t i = 3; i < size; ++i) {
        // The flip comes before the byte is sorted, so the 0xFF itself is already handled under
        // the new setting.
        if (flipHex && data[i] == 0xFF && comPort) {
            hex = !hex;
            source->m_bool = hex;
            source->GetOutput(1)->L2R_TriggerId(synth->NextTriggerId());
        }
        if (comPort)
            static_cast<CInstComPortString*>(c)->SortByte(data[i]);
        else
            static_cast<CInstComPortRcvString*>(c)->SortByte(data[i]);
        // Draining at every 256th index and after the last byte lets events pile up in between, as
        // when the GUI thread lags behind the reader.
        if (i % 256 == 0 || i + 1 == size) {
            g_syncEventQueue.Drain();
            const auto* base = static_cast<CInstComPortBase*>(c);
            const int partial = comPort ? static_cast<CInstComPortString*>(c)->m_partial.GetLength()
                                        : static_cast<CInstComPortRcvString*>(c)->m_partial.GetLength();
            // A partial item must stay below its limit, while the log may reach its limit exactly.
            if (partial >= CInstComPortBase::kMaxPartial)
                Fail("item past its bound");
            if (base->m_log.GetLength() > CInstComPortBase::kMaxLog)
                Fail("log past its bound");
        }
    }
    // Sending decodes the same bytes as hex: a byte per pair at most.
    const CString text(reinterpret_cast<const char*>(data + 3), int(size - 3));
    // Integer division drops an odd character: five characters allow two bytes.
    if (ComHexToBytes(text).size() > (size - 3) / 2)
        Fail("hex decode too long");

    // The receiver goes first, and the queue is drained before the source it was linked to is
    // deleted.
    root->GetContents()->RemoveInst(c);
    delete c;
    // Connectors take their links along.
    g_syncEventQueue.Drain();
    root->GetContents()->RemoveInst(source);
    delete source;
}
