#include "stream_fuzz_entry.h"

#include <exception>

#include "catalogue/component_factory.h"
#include "engine/component_calls.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/schematic_stream.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace {

constexpr int kHeaderBytes = 2;

} // namespace

void PrepareSchematicStreamFeed() {
    InitCatalogue();
    InitSymbolTables();
}

void FeedSchematicStream(const uint8_t* data, size_t size, CSynth* synth) {
    if (size < size_t(kHeaderBytes))
        return;
    const WORD version = WORD(1 + data[0] % GetSchematicVersion());
    CSynth* engine = (data[1] & 1) ? synth : nullptr;
    // Message boxes of the reader are recorded and dropped.
    CScopedMessageRecorder quiet;
    CMemFile file(data + kHeaderBytes, size - kHeaderBytes);
    CArchive ar(&file, CArchive::load);
    // Bit 1: the engine's bitmap store block comes first, as in the player's payload.
    const CEngineComponentCalls& calls = EngineComponentCalls();
    const bool withStore = engine && (data[1] & 2) && calls.bitmapStoreLoad && calls.bitmapStorePurge;
    if (withStore) {
        try {
            calls.bitmapStoreLoad(engine, ar, version);
        } catch (const std::exception&) {
            calls.bitmapStorePurge(engine, true);
            return;
        }
    }
    CString error;
    CInstCustom* module =
        ReadModuleRecord(ar, version, engine, engine ? engine->m_pRootModule : nullptr, error);
    // Bitmaps nobody holds any more go, as after a load.
    auto purge = [&] {
        if (engine && calls.bitmapStorePurge)
            calls.bitmapStorePurge(engine, true);
    };
    if (!module) {
        purge();
        return;
    }
    try {
        CMemFile out;
        CArchive save(&out, CArchive::store);
        module->Save(save);
    } catch (const std::exception&) {
        // Refused by the writer: nothing to keep.
    }
    ForgetModuleContents(engine, module);
    if (engine)
        engine->ForgetComponent(module);
    delete module;
    purge(); // what the module took it gave back when deleted
}
