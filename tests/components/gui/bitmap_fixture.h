// The bitmap components as the catalogue makes them, in a real engine, fed by sources of every
// value kind and watched by a listener; pictures the tests make, written to files when needed.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/gui/bitmap_store.h"
#include "components/gui/bitmaps/bitmap_components.h"
#include "components/gui/gui_components.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/schematic_stream.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

namespace bitmaptest {

using Bytes = std::vector<BYTE>;

// Answers every pull with its own values (whatever the output).
class CSource : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    float R2L_GetFloat(int, int) override { return m_float; }
    int R2L_GetInt(int, int) override { return m_int; }
    CString R2L_GetString(int, int, int) override { return m_text; }
    // Hands out the address of the source's own value, or null while the optional is empty, so a
    // test can tell an input without a value from one that holds zero. Areas and colour matrices
    // work the same way.
    gfx::ARGB* R2L_GetColor(int, int) override { return m_colour ? &*m_colour : nullptr; }
    Area* R2L_GetArea(int, int) override { return m_area ? &*m_area : nullptr; }
    gfx::Bitmap* R2L_GetBitmap(int, int) override { return m_bitmap; }
    CColourMatrix* R2L_GetColourMatrix(int, int) override { return m_matrix ? &*m_matrix : nullptr; }
    float m_float = 0;
    int m_int = 0;
    CString m_text;
    std::optional<gfx::ARGB> m_colour;
    std::optional<Area> m_area;
    // Not owned. The test keeps the bitmap alive for as long as a component may pull it, and sets
    // null to play an input without a bitmap.
    gfx::Bitmap* m_bitmap = nullptr;
    std::optional<CColourMatrix> m_matrix;
};

// Writes down the trigger ids and draw calls that reach it.
class CListener : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int) override { m_ids.push_back(id); }
    // Counts the call even when the Graphics is null, and keeps the scale of the last call alone.
    // The offset and the clip rectangle are ignored.
    void L2R_TriggerId(int, gfx::Graphics* g, float, float, float scale, int, CInst*,
                       const gfx::RectF*) override {
        ++m_draws;
        m_lastScale = scale;
        // With the default alpha of 0 the listener just watches. With a visible colour it paints
        // pixels 0 and 1 both ways, whatever the scale, so a test can prove that the picture
        // passed down the chain is the one it reads afterwards.
        if (g && m_fill.GetA() > 0)
            g->FillRectangle(gfx::SolidBrush(m_fill), 0, 0, 2, 2);
    }
    std::vector<int> m_ids;
    int m_draws = 0;
    float m_lastScale = 0;
    gfx::Color m_fill{0, 0, 0, 0};
};

// A picture with four quadrants: red, green, blue and (bottom right) white.
inline std::unique_ptr<gfx::Bitmap> Quadrants(int w, int h,
                                              gfx::Color last = gfx::Color(255, 255, 255, 255)) {
    auto b = gfx::Bitmap::Create(w, h, gfx::PixelFormat::Format32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer halves give an odd side its extra pixel on the right or at the bottom: width
            // 7 has columns 0 to 2 on the left and 3 to 6 on the right. A 1 x 1 picture consists
            // of the last colour alone.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            b->SetPixel(x, y,
                        !right && !bottom  ? gfx::Color(255, 255, 0, 0)
                        : right && !bottom ? gfx::Color(255, 0, 255, 0)
                        : !right           ? gfx::Color(255, 0, 0, 255)
                                           : last);
        }
    return b;
}

// Gives a test its own engine, symbol tables and output folder. The helpers build a small
// schematic in the root module: Add makes the component under test, Feed and its short forms link
// a source to an input, Listen links a listener to an output, and Trigger starts the work. SetUp
// and TearDown must stay mirrored, because the catalogue, the instance factory and the file store
// are shared by the whole process.
class BitmapTest : public testing::Test {
protected:
    void SetUp() override {
        gfx::Startup();
        // Tables left by an earlier user in the same process go first, so that InitCatalogue and
        // InitSymbolTables start from nothing.
        FreeSymbolTables();
        // Returns the factory that was installed, which TearDown puts back for the tests that run
        // after this one.
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        RegisterGuiComponents();
        InstallBitmapStoreCalls();
        m_synth = std::make_unique<CSynth>();
        // The folder is named after the test without its suite, so tests on this fixture need
        // different names across suites, or one would delete the pictures of the other.
        m_dir = std::filesystem::path(testenv::ArtefactDir()) / "bitmaps" /
                testing::UnitTest::GetInstance()->current_test_info()->name();
        // Removes the files of an earlier run, so a stale picture can't pass for one that this run
        // should have written.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        // The engine goes first: its components were built on the symbols in m_symbols and hold
        // pictures from the store, so both must outlive it.
        m_synth.reset();
        g_bitmapFileStore.DeleteAll();
        CInstCustom::SetInstanceFactory(m_previousFactory);
        m_symbols.clear();
        FreeSymbolTables();
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }
    // Makes the component through the module's own creation path and puts it into that module, the
    // root by default. An unknown type fails the test here and gives null. A component of another
    // class than T also gives null, but without a message, so the type number and T must match.
    template <class T = CInst> T* Add(int typeId, CInstCustom* module = nullptr) {
        module = module ? module : Root();
        CInst* c = module->CreateInstance(module->GetSynth(), module, WORD(typeId), 0, 0);
        EXPECT_NE(c, nullptr) << "type " << typeId;
        if (c)
            module->GetContents()->AddInst(c);
        return dynamic_cast<T*>(c);
    }
    CSymbol* SymbolOf(int connectorType, bool output) {
        // Input and output symbols of one connector type need separate keys: type 5 gives 10 for
        // the input and 11 for the output. The type id is built from the same key, so it differs
        // for each symbol too.
        const int key = connectorType * 2 + (output ? 1 : 0);
        auto it = m_symbolByType.find(key);
        if (it != m_symbolByType.end())
            return it->second;
        auto s = std::make_unique<CSymbol>();
        s->m_typeId = short(9000 + key);
        s->m_name = "Test";
        s->SetBounds(-1, 0, 8, 4);
        if (output)
            s->AddOutput(connectorType, 6, 1, "");
        else
            s->AddInput(connectorType, 0, 1, "");
        CSymbol* raw = s.get();
        m_symbols.push_back(std::move(s));
        // Cached, so sources or listeners of one connector type share a symbol. The map holds bare
        // pointers, and m_symbols owns the objects.
        m_symbolByType[key] = raw;
        return raw;
    }
    CLink* Link(CInst* from, int out, CInst* to, int in, CInstCustom* module = nullptr) {
        module = module ? module : Root();
        auto* link = new CLink(module);
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        module->GetContents()->AddLink(link);
        // Both ends are told after the link is complete and listed in the module, so whatever they
        // look up in response finds it whole.
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        return link;
    }
    // A source of the connector type linked to input `in` of `to`.
    CSource* Feed(CInst* to, int in, int connectorType) {
        // The source goes into the root module even when the component it feeds sits in another
        // one, so saving that other module doesn't include test sources.
        auto* s = new CSource(m_synth.get(), Root(), SymbolOf(connectorType, true), 0, 0);
        Root()->GetContents()->AddInst(s);
        Link(s, 0, to, in);
        return s;
    }
    CSource* Text(CInst* to, int in, const std::string& text) {
        CSource* s = Feed(to, in, ctString);
        s->m_text = text.c_str();
        return s;
    }
    // The source is returned so that a test can change the value between triggers. The component
    // sees the new value at its next pull.
    CSource* Int(CInst* to, int in, int v) {
        CSource* s = Feed(to, in, ctInt);
        s->m_int = v;
        return s;
    }
    CSource* Float(CInst* to, int in, float v) {
        CSource* s = Feed(to, in, ctFloat);
        s->m_float = v;
        return s;
    }
    CSource* BitmapTo(CInst* to, int in, gfx::Bitmap* b) {
        CSource* s = Feed(to, in, ctBitmap);
        s->m_bitmap = b;
        return s;
    }
    CListener* Listen(CInst* from, int out) {
        auto* l = new CListener(m_synth.get(), Root(), SymbolOf(ctTrigger, false), 0, 0);
        Root()->GetContents()->AddInst(l);
        Link(from, out, l, 0);
        // Forgets any trigger that linking itself sent, so the ids a test reads come from its own
        // actions.
        l->m_ids.clear();
        return l;
    }
    // Takes a fresh id for each call. Tests that check how an id is passed on call L2R_TriggerId
    // with a fixed number instead.
    void Trigger(CInst* c, int in) { c->L2R_TriggerId(c->NextTriggerId(), in); }

    // A picture file written through an encoder.
    std::string WriteFile(const char* name, const gfx::Bitmap& b, const char* mime = "image/png") {
        const std::string path = (m_dir / name).string();
        EXPECT_EQ(b.Save(path, mime), gfx::Status::Ok) << path;
        return path;
    }
    // Writes the bytes as they are, without an encoder, which is how the tests make damaged
    // picture files.
    std::string WriteBytes(const char* name, const Bytes& bytes) {
        const std::string path = (m_dir / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    static Bytes ReadBytes(const std::string& path) {
        Bytes out;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            BYTE buf[4096];
            size_t n;
            // Reads in blocks until nothing more comes. A file that can't be opened gives an empty
            // result, just like an empty file, so callers check the size before they look at the
            // content.
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.insert(out.end(), buf, buf + n);
            std::fclose(f);
        }
        return out;
    }

    CBitmapStore* Store() { return GetSynthBitmapStore(m_synth.get()); }

    // The schematic as the player's payload holds it: the store block, then the module record.
    Bytes SaveSchematic(CInstCustom* module, CSynth* synth) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        CBitmapStore* store = GetSynthBitmapStore(synth);
        // The store is written before the module, because the component records refer to its
        // pictures and the reader needs those first. BeginSave and EndSave must enclose both
        // writes.
        store->BeginSave();
        store->Save(ar);
        module->Save(ar);
        store->EndSave();
        // Closed before the bytes are taken, so that nothing is left waiting in the archive.
        ar.Close();
        return file.Data();
    }
    // Read into the engine as the loader does; null with the reader's message in error.
    CInstCustom* LoadSchematic(const Bytes& bytes, CSynth* synth, CString* error = nullptr,
                               WORD version = 108) {
        CMemFile file(bytes.data(), bytes.size());
        CArchive ar(&file, CArchive::load);
        CString why;
        CInstCustom* m = nullptr;
        // A damaged stream throws, from the store block or from the module record. Either way the
        // module stays null and the text of the exception becomes the error, so a test can check a
        // failed load without catching anything.
        try {
            GetSynthBitmapStore(synth)->Load(ar, version);
            m = ReadModuleRecord(ar, version, synth, synth->m_pRootModule, why);
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (m)
            synth->m_pRootModule->GetContents()->AddInst(m);
        // Drops stored pictures that no loaded component took. The module has to be in place by
        // now, and after a failed load this clears what the store block had already brought in.
        GetSynthBitmapStore(synth)->Purge(true);
        if (error)
            *error = why;
        return m;
    }

    std::unique_ptr<CSynth> m_synth;
    std::filesystem::path m_dir;
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
    std::map<int, CSymbol*> m_symbolByType;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

} // namespace bitmaptest
