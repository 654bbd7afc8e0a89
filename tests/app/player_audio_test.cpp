// The document's audio device choice after a load, on a real JACK server (dummy back-end) seen
// through PortAudio's JACK host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/self_extractor.h"
#include "common/build_mode.h"
#include "components/gui/option_selector.h"
#include "engine/synth.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/jack_client_names.h"
#include "model/inst_custom.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "player/exe_app.h"
#include "player/exe_doc.h"
#include "support/jack_server.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<BYTE>;

// Header of a 320 x 200 panel, an empty bitmap store, a top module whose two Mono outputs are fed
// by a Sine inside, and no preset manager.
Bytes TwoMonoOutputs() {
    CSynth source;
    CInstCustom* root = source.m_pRootModule;
    auto* top = static_cast<CInstCustom*>(root->CreateInstance(&source, root, 1, 10, 10));
    root->GetContents()->AddInst(top);
    auto add = [&](WORD type, BYTE x, BYTE y) {
        CInst* c = top->CreateInstance(&source, top, type, x, y);
        top->GetContents()->AddInst(c);
        return c;
    };
    CInst* sine = add(33, 2, 2);
    CInst* left = add(76, 20, 2);
    CInst* right = add(76, 20, 6);
    top->LinkChildOutputToInput(sine, left, 0, 0);
    top->LinkChildOutputToInput(sine, right, 0, 0);

    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ar << 320 << 200 << BYTE(0) << 0 << 1.0f << 8.0f << CString("T") << CString("T") << 1 << CString() << 1
       << 0 << BYTE(0) << BYTE(1) << 500000 << BYTE(0) << WORD(1) << WORD(1) << WORD(2026) << BYTE(0)
       << WORD(108);
    ar << 0;
    top->Save(ar);
    ar << 0;
    ar.Close();
    return file.Data();
}

TEST(PlayerAudioTest, FirstDirectSoundDeviceIsSelectedWhenNoneIs) {
    // The load switches the process to the player's build mode: put back for the other tests.
    struct BuildMode {
        bool exported = g_isExported, standalone = g_isStandaloneExe;
        ~BuildMode() {
            g_isExported = exported;
            g_isStandaloneExe = standalone;
        }
    } buildMode;
    testenv::UseOwnJackClientNames();
    testenv::JackServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    CScopedMessageRecorder messages;

    const std::string dir = testenv::MakeTempSubdir("player-audio");
    {
        std::ofstream(dir + "/template", std::ios::binary) << "\x7f" "ELF";
    }
    const Bytes stream = TwoMonoOutputs();
    CMemFile entry(stream.data(), stream.size());
    CSelfExtractor writer;
    ASSERT_TRUE(writer.AddObjectEntry(&entry, "mod.kve"));
    const std::string program = dir + "/program";
    ASSERT_EQ(writer.CreateFromTemplate((dir + "/template").c_str(), program.c_str()), PAYLOAD_OK);
    ReadPayloadHeaderFrom(program.c_str());
    {
        CEXEDoc doc;
        doc.LoadFromPayload();
        ASSERT_NE(doc.m_pTopModule, nullptr);
        auto* ds = dynamic_cast<CInstOptionSelector*>(doc.m_pDirectSoundOut);
        ASSERT_NE(ds, nullptr);
        ASSERT_GT(ds->GetOptionCount(), 0);
        EXPECT_EQ(ds->GetSelectedIndex(), 0);
        EXPECT_TRUE(doc.m_synth.HasDirectSoundDevice());
        EXPECT_EQ(CDXLMain::GetActiveSynth(), &doc.m_synth);
    }
    // The document stopped DirectSound and the engine let go of it.
    EXPECT_EQ(CDXLMain::GetActiveSynth(), nullptr);
    EXPECT_EQ(messages.Count(), 0) << (messages.Count() ? messages.Texts()[0].GetString() : "");
}

} // namespace
