/*
 * Holds two feeds. One takes a text through colouring, splitting, the declaration pass and the
 * interpreter, checking that spans, handlers and names come from the text; the splitter fills the
 * CCode that the later passes read, so it runs first. The other loads a Code component from a
 * damaged or valid record and saves it again, with no check beyond surviving.
 */
#include "event_fuzz_entry.h"

#include <exception>
#include <memory>

#include "asm/code.h"
#include "asm/code_var.h"
#include "catalogue/component_factory.h"
#include "codelang/code_edit.h"
#include "codelang/codelang_components.h"
#include "codelang/event_code.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace {

// An empty piece is found in any text and so passes.
bool IsPieceOf(const CString& piece, const std::string& text) {
    return text.find(piece.GetString()) != std::string::npos;
}

} // namespace

std::string FeedEventText(const std::uint8_t* data, std::size_t size) {
    std::size_t length = 0;
    while (length < size && data[length] != 0)
        ++length;
    const std::string text(reinterpret_cast<const char*>(data), length);
    std::string problem;
    // Keeps sleeps in the interpreted code from stalling the run.
    SetEventSleepMilliseconds(0);

    CObArray spans;
    ParseEventDeclarations(text.c_str(), spans);
    for (CObject* o : spans) {
        auto* f = static_cast<CFormat*>(o);
        if (problem.empty() && (f->m_nStart < 0 || f->m_nEnd > int(length) || f->m_nStart >= f->m_nEnd))
            problem = "span " + std::to_string(f->m_nStart) + "-" + std::to_string(f->m_nEnd) + " outside the text";
        delete f;
    }

    CCode code;
    code.m_sEventSource = text.c_str();
    SplitEventCode(&code);
    ParseEventGlobals(code.m_sEventGlobals, &code);
    // Stops at the first problem, yet the handler in which it was found is still run.
    for (int i = 0; i < code.GetHandlerCount() && problem.empty(); ++i) {
        const CCodeEventHandler* h = code.GetHandler(i);
        if (!IsPieceOf(h->m_sCode, text) || !IsPieceOf(h->m_sName, text))
            problem = "handler text not in the source";
        RunEventCode(h->m_sCode, &code);
    }
    for (int i = 0; i < code.m_inputNames.GetSize() && problem.empty(); ++i)
        if (!IsPieceOf(code.m_inputNames[i], text))
            problem = "declared name not in the source";
    // The whole text is run as code as well, so the interpreter gets input even when the splitter
    // found no handler.
    RunEventCode(text.c_str(), &code);
    (void)code.GetHandlersDebugString();
    return problem;
}

void FeedCodeEditRecord(const std::uint8_t* data, std::size_t size) {
    // The static's initialiser runs once, on the first call. The catalogue, symbols and classes
    // are set up before the engine is made.
    static std::unique_ptr<CSynth> synth = [] {
        InitCatalogue();
        InitSymbolTables();
        RegisterCodeLangComponents();
        InstallComponentFactory();
        return std::make_unique<CSynth>();
    }();
    FeedCodeEditRecordInto(synth.get(), data, size);
}

void FeedCodeEditRecordInto(CSynth* synth, const std::uint8_t* data, std::size_t size) {
    static const short kTypes[] = {22, 69, 154, 155};
    if (!synth || size < 2)
        return;
    SetEventSleepMilliseconds(0);
    CScopedMessageRecorder quiet;
    CInstCustom* root = synth->m_pRootModule;
    CInst* inst = CreateComponent(root, synth, root, kTypes[data[0] % 4], 0, 0);
    auto* c = dynamic_cast<CInstCodeEdit*>(inst);
    // Also reached with a null instance, for which the delete does nothing.
    if (!c) {
        delete inst;
        return;
    }
    // Maps the byte to 1 to 108: 0 gives 1, 107 gives 108, 108 wraps to 1 and 255 gives 40.
    const WORD version = WORD(1 + data[1] % 108);
    try {
        CMemFile file(data + 2, size - 2);
        CArchive ar(&file, CArchive::load);
        c->LoadData(ar, version);
        c->AfterLoad();
        CMemFile out;
        CArchive save(&out, CArchive::store);
        // Reached only when loading did not throw, so a refused record is never written.
        c->SaveData(save);
    } catch (const std::exception&) {
        // A damaged record is refused.
    }
    // The component was not added to the root's contents here, so it is deleted directly, after
    // the engine has let go of it.
    synth->ForgetComponent(c);
    delete c;
}
