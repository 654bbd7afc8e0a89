// Pseudo connectors: a host lends its input 0 and output 0 to a component of a hidden module it
// loads from a MODULE resource; links at them are drawn, stored and read back as the host's.
#include <deque>

#include "model/module_resource.h"
#include "model/pseudo_connector.h"
#include "model/stream_fixture.h"
#include "platform/base/resources.h"

using namespace streamtest;

namespace {

// The same id registers the resource in SetUp and loads it in the CHost constructor, so the two
// must stay equal.
constexpr WORD kHiddenResource = 197;
constexpr int kDezipId = 534;

// A host in the Dezip's manner: its hidden module comes from the resource, and the Glide inside
// takes over its "In" and "Out".
class CHost : public CInst {
public:
    // Every construction loads its own copy of the hidden module, so the resource must be
    // registered before a host is created, whether by Add or by the reader.
    CHost(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {
        m_pHidden = LoadModuleFromResource(kHiddenResource, synth);
        m_pGlide = m_pHidden->FindInstByType(kGlideId);
        // Without a Glide nothing is lent, and m_pGlide stays null.
        if (m_pGlide)
            LendConnectors(this, m_pGlide);
    }
    ~CHost() override {
        // Host and Glide share the lent connector objects, so they are handed back while both
        // components still exist; deleting the hidden module first would destroy the Glide
        // beforehand.
        ReclaimConnectors(this);
        delete m_pHidden;
    }
    const char* GetRuntimeClassName() const override { return "CHost"; }

    CInstCustom* m_pHidden;
    CInst* m_pGlide = nullptr;
};

} // namespace

class PseudoConnectorTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        // The reader creates components through this registration, so a stored host comes back as
        // a CHost. The functions registered before are kept for TearDown to put back.
        m_previousHost = RegisterComponentClass("CInstDezip", [](const ComponentCreateArgs& a) -> CInst* {
            return new CHost(a.synth, a.parent, a.symbol, a.x, a.y);
        });
        // The hidden module: a Glide at (8, 8) wired to itself inside.
        CInstCustom* hidden = AddModule(Root());
        CDataProbe* glide = AddProbe(hidden, 8, 8, 0);
        // Output 0 goes to the component's own input 1, which gives lending an inner link to
        // remove.
        Link(hidden, glide, 0, glide, 1);
        m_resource = MakeModuleResource(hidden);
        // Only the serialized bytes are needed from here on; removing the module leaves the root
        // empty for the tests.
        Root()->GetContents()->DeleteInst(hidden);
        // The entry refers to the bytes of m_resource by pointer, so the vector must not be
        // changed while the entry is registered.
        m_entry = {kHiddenResource, kModuleResourceType, m_resource.data(), m_resource.size()};
        RegisterResources(std::span<const ResourceEntry>(&m_entry, 1));
    }
    void TearDown() override {
        ClearRegisteredResources();
        RegisterComponentClass("CInstDezip", m_previousHost.create, m_previousHost.setMode);
        StreamTest::TearDown();
    }

    ComponentClassFns m_previousHost;
    std::vector<BYTE> m_resource;
    ResourceEntry m_entry{};
};

TEST_F(PseudoConnectorTest, AnswersWithAndWithoutVisibleOwner) {
    CInstCustom* m = AddModule(Root());
    CDataProbe* inner = AddProbe(m, 50, 60, 0);
    CDataProbe* visible = AddProbe(m, 10, 20, 0);
    CDataProbe* other = AddProbe(m, 1, 1, 0);
    struct Expect {
        int x, y, ownerX, ownerY, index;
    };
    struct Case {
        CInst* visibleOwner;
        Expect in, out;
    };
    // With the visible owner at (10, 20) and the offset (3, 5), both ends report 10 + 3 = 13 and
    // 20 + 5 = 25, and index 1 because it was added second. Without one, the input reports its
    // bare offset but the output reports (1, 1). The inner position (50, 60) shows up in neither
    // case.
    const Case cases[] = {
        {nullptr, {3, 5, 0, 0, -1}, {1, 1, 0, 0, -1}},
        {visible, {13, 25, 10, 20, 1}, {13, 25, 10, 20, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visibleOwner ? "visible owner" : "none");
        CInstPsuedoInput in(inner, c.visibleOwner, 3, 5, 2);
        CInstPsuedoOutput out(inner, c.visibleOwner, 3, 5, 2);
        EXPECT_EQ(in.GetX(), c.in.x);
        EXPECT_EQ(in.GetY(), c.in.y);
        EXPECT_EQ(in.GetOwnerX(), c.in.ownerX);
        EXPECT_EQ(in.GetOwnerY(), c.in.ownerY);
        EXPECT_EQ(in.GetOwnerIndex(), c.in.index);
        EXPECT_EQ(out.GetX(), c.out.x);
        EXPECT_EQ(out.GetY(), c.out.y);
        EXPECT_EQ(out.GetOwnerX(), c.out.ownerX);
        EXPECT_EQ(out.GetOwnerY(), c.out.ownerY);
        EXPECT_EQ(out.GetOwnerIndex(), c.out.index);
        if (c.visibleOwner) {
            EXPECT_EQ(in.GetXUnchecked(), 13);
            EXPECT_EQ(out.GetYUnchecked(), 25);
        }
        for (CInst* who : {static_cast<CInst*>(inner), c.visibleOwner, static_cast<CInst*>(other)}) {
            // In the first case the list itself holds a null, which must not count as an owner
            // merely because it equals the null visible owner.
            const bool owned = who == inner || (who && who == c.visibleOwner);
            EXPECT_EQ(in.IsOwnedBy(who), owned);
            EXPECT_EQ(out.IsOwnedBy(who), owned);
        }
        // GetOwner names the inner component even when a visible owner is set; only IsOwnedBy
        // accepts both.
        EXPECT_EQ(in.GetOwner(), inner);
        EXPECT_EQ(out.GetOwner(), inner);
    }
}

TEST_F(PseudoConnectorTest, LinksAtLentConnectorsFeedTheInnerComponentAndReadBackAsTheHosts) {
    CInstCustom* m = AddModule(Root());
    CDataProbe* source = AddProbe(m, 1, 1, 0);
    auto* host = Add<CHost>(m, kDezipId, 20, 10);
    ASSERT_NE(host->m_pGlide, nullptr);
    // The Glide's own wiring inside the hidden module went with its connectors.
    EXPECT_EQ(host->m_pHidden->GetContents()->GetLinkCount(), 0);
    EXPECT_EQ(host->GetInput(0), host->m_pGlide->GetInput(0));
    EXPECT_EQ(host->GetOutput(0), host->m_pGlide->GetOutput(0));
    EXPECT_EQ(host->GetInput(1)->GetOwner(), host); // "Dur" stays the host's
    CLink* in = Link(m, source, 0, host, 0);
    CLink* out = Link(m, host, 0, source, 1);

    // Pushes reach the Glide at input 0; the drawn end follows the host.
    in->L2R_TriggerId(m->NextTriggerId());
    EXPECT_EQ(static_cast<CDataProbe*>(host->m_pGlide)->m_pushedAt, std::vector<int>{0});
    const int x = in->GetInput()->GetX();
    // The link is not touched after the move, so the new x shows that the position is worked out
    // from the host on each call.
    host->m_x += 5;
    EXPECT_EQ(in->GetInput()->GetX(), x + 5);
    EXPECT_TRUE(in->GetInput()->IsOwnedBy(host));
    EXPECT_TRUE(out->GetOutput()->IsOwnedBy(host->m_pGlide));

    // Stored as the host's: position 1, connector 0 at both ends.
    const std::vector<BYTE> contents = SaveContents(m);
    // A link without bend points takes 9 bytes: point count 1, start position 2, output 1, end
    // position 2, input 1, order numbers 2. Links end the contents block, so the last 18 bytes are
    // these two.
    const std::vector<BYTE> links(contents.end() - 2 * 9, contents.end());
    EXPECT_EQ(links, (std::vector<BYTE>{0, 0, 0, 0, 1, 0, 0, 0, 0, /**/ 0, 1, 0, 0, 0, 0, 1, 0, 0}));

    CInstCustom* back = Read(Save(m), 108);
    ASSERT_NE(back, nullptr);
    // The cast relies on the class registration made in SetUp.
    auto* hostBack = static_cast<CHost*>(back->GetContents()->GetInst(1));
    ASSERT_EQ(back->GetContents()->GetLinkCount(), 2);
    EXPECT_EQ(back->GetContents()->GetLink(0)->GetInput(), hostBack->GetInput(0));
    // The new host lends its connectors while being constructed, before the links that follow the
    // components are read, so connector 0 at position 1 already resolves to the Glide's.
    EXPECT_EQ(back->GetContents()->GetLink(0)->GetInput()->GetOwner(), hostBack->m_pGlide);
    EXPECT_EQ(back->GetContents()->GetLink(1)->GetOutput(), hostBack->m_pGlide->GetOutput(0));
    back->GetContents()->GetLink(0)->L2R_TriggerId(back->NextTriggerId());
    EXPECT_EQ(static_cast<CDataProbe*>(hostBack->m_pGlide)->m_pushedAt, std::vector<int>{0});
}
