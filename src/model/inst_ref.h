// A value that names a component: null-safe queries, and index paths that let a reference
// outlive the object (undo records, the payload, wireless receivers) or move between
// synchronised copies of a module.
#pragma once
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/gfx/types.h"

namespace gfx {
class Graphics;
}
namespace gfx {
class Graphics;
}
class CArchive;
class CWnd;
class CInst;
class CInstCustom;
class CLink;
class CSynth;
class IRuntimeView;

class CInstRef {
public:
    CInstRef() = default;
    CInstRef(CInst* inst) : m_pInst(inst) {} // NOLINT: references are built from pointers everywhere

    bool IsValid() const { return m_pInst != nullptr; }
    CInst* GetInst() const { return m_pInst; }
    bool operator==(const CInstRef& other) const { return m_pInst == other.m_pInst; }
    bool operator!=(const CInstRef& other) const { return m_pInst != other.m_pInst; }

    // ---- Identity and tree ---------------------------------------------------------------
    bool IsModule() const;
    bool IsReference() const;
    // The module itself when this names a module, else null.
    CInstCustom* GetModule() const;
    CInstRef GetParent() const;
    CString GetName() const;
    CSynth* GetSynth() const;
    // 1 for a module, else the symbol's type id; -1 without symbol or for null.
    short GetTypeId() const;
    bool IsWireless() const;
    bool IsWirelessOutput() const;

    // ---- Index paths ---------------------------------------------------------------------
    // Child positions bottom-up: element 0 is the position inside the component's own module,
    // the last one the position of the ancestor's child. True when the ancestor was reached.
    bool GetIndexPath(CInstRef ancestor, std::vector<int>& path) const;
    // Resolves a counted array (element 0 = count n, then n positions bottom-up) from the
    // ancestor; on success this reference becomes the result, else it is left as it was.
    bool FromIndexPath(CInstRef ancestor, const int* counted);
    // The same for a path as GetIndexPath builds it.
    bool FromIndexPath(CInstRef ancestor, const std::vector<int>& path);
    // The corresponding component below target of this one below source, or null. A component
    // translates to a component only, a hidden panel part to the same part of the target's module.
    CInstRef Translate(CInstRef source, CInstRef target) const;
    // The walk to the root crosses a property binding.
    bool IsInBoundTree() const;
    bool GetPathFromRoot(std::vector<int>& path) const;

    // ---- Records -------------------------------------------------------------------------
    // int32 count, then the positions of the path from the engine's root module.
    void SaveRef(CArchive& ar) const;
    // Reads a reference record and resolves it from root. A count larger than the bytes left
    // throws a CArchiveException (endOfFile) before anything is allocated.
    void LoadRef(CArchive& ar, CInstRef root);
    // The component's own record with bitmaps inline, then its WORD m_index.
    void SaveComponent(CArchive& ar) const;
    // Creates a component of the stored type on module (not added to its contents), reads its
    // record and index and sends its initial values quietly. False, reference unchanged, when
    // the type id names no component class (the record cannot be skipped: the caller stops).
    bool LoadComponent(CArchive& ar, CInstRef& module);
    // CInst::SendInitialValues with the engine's update suppression held meanwhile.
    void SendInitialValuesQuietly() const;

    // ---- Geometry (inst_ref_geometry.cpp); pixels are content pixels at the zoom ----------
    void GetGridRect(int& x, int& y, int& w, int& h) const;
    gfx::RectF GetRect(float zoom) const;
    // GetRect less the frame of a module box drawn with its frame (3 units wide, 1 high).
    gfx::RectF GetBodyRect(float zoom) const;
    // A module without Module GUI, or whose Module GUI asks for the frame.
    bool HasFramedBox() const;
    // The name label above the component; text measured at 96 DPI whatever the window.
    gfx::RectF GetCaptionRect(CWnd* window, float zoom) const;
    bool HitTestCaption(CWnd* window, float x, float y, float zoom) const;
    // The Module GUI's frame query for a module that has one (installed by the GUI components).
    using FrameQuery = bool (*)(CInstCustom* module);
    static FrameQuery SetModuleFrameQuery(FrameQuery query);

    // ---- Hit tests, mouse forwarding, moves and connectors (inst_ref_mouse.cpp) -------------
    // Pins number the inputs 0 .. nIn-1, then the outputs nIn .. nIn+nOut-1.
    gfx::RectF GetPanelRect(float zoom) const;
    gfx::RectF GetPinRect(int pin, float zoom) const;
    gfx::PointF GetPinCentre(int pin, float zoom) const;
    // The output at the far end of the input's last link.
    gfx::RectF GetInputSourceRect(int in, float zoom) const;
    bool IsBefore(const CInstRef& other) const;
    bool HitTestResizeHandle(float x, float y, float zoom) const;
    bool HitTestPropertiesButton(float x, float y, float zoom) const;
    // (x, y) in content pixels, handed on in grid units relative to the component.
    bool MouseClick(float x, float y, float zoom) const;
    bool HitTestGui(float x, float y, float zoom) const;
    int GetPinAt(int x, int y, float zoom) const;
    // Builds the record (x, y in grid units) and calls MouseEvent; returns the handled byte.
    BYTE SendMouseEvent(int kind, float x, float y, float zoom, gfx::Graphics* data) const;
    // 169 where the component asks for its own cursor, else 104.
    int GetCursorId(float x, float y) const;
    void DrawAt(gfx::Graphics* g, float zoom, float dx, float dy) const;
    void MoveBy(int dx, int dy, float zoom) const;
    void ResizeBy(float dw, float dh) const;
    void ResizeTo(int width, int height) const;
    int GetInputCount() const;
    int GetOutputCount() const;
    int GetPinCount() const { return GetInputCount() + GetOutputCount(); }
    bool IsInputPin(int pin) const;
    bool IsOutputPin(int pin) const;
    bool PinHasLinks(int pin) const;
    bool InputHasLinks(int in) const;
    int GetPinType(int pin) const;
    int GetInputType(int in) const;
    int GetOutputType(int out) const;
    short SetPinType(int pin, int type) const;
    bool IsPinAnyType(int pin) const;
    bool IsPinStream(int pin) const;
    bool HasSeveralAnyTypePins() const;
    bool HasOneModulePin() const;
    CString GetPinLabel(int pin) const;

    // ---- Editing: links and components (editor/refs/inst_ref_links.cpp) --------------------
    // Removals return what they took out (not deleted); only DeleteFromParent and
    // DeleteComponent destroy anything. Orders < 0 mean none.
    CLink* MakeLink(int outPin, CInstRef target, int targetIn, bool notify, int outOrder = -1,
                    int inOrder = -1) const;
    bool MoveInputLink(int in, CInstRef target, int targetIn) const;
    bool MoveInputLinkPosition(int in, int from, int to) const;
    CLink* RemoveLastInputLink(int in) const;
    CLink* GetLastInputLink(int in) const;
    std::vector<CLink*> RemoveAllLinks() const;
    bool RestoreLink(CLink* link) const;
    int FindInputLinkIndex(int in, CInstRef source, int sourcePin) const;
    CLink* FindInputLinkFrom(int in, CInstRef source, int sourcePin) const;
    CLink* RemoveInputLinkFrom(int in, CInstRef source, int sourcePin) const;
    std::vector<CLink*> GetLinks(bool withInputs, bool withOutputs) const;
    CInstRef Duplicate() const;
    CInstRef DuplicateInto(CInstRef module) const;
    void DeleteFromParent() const;
    void RemoveFromParent() const;
    void ReinsertIntoParent() const;
    void DeleteComponent() const;
    void ResendWirelessInput() const;
    void ResendWirelessOutput() const;
    void RelinkWireless() const;
    void RelinkWirelessAs(WORD type, const CString& caption) const;

    // ---- Editing: modules (editor/refs/inst_ref_module.cpp) ---------------------------------
    float GetZoom() const;
    void SetZoom(float z) const;
    gfx::PointF GetViewOrigin() const;
    void SetViewOrigin(gfx::PointF p) const;
    bool IsEmptyModule() const;
    void RebuildParentConnectors() const;
    gfx::PointF GetPanelOriginOffset() const;
    bool IsFlag0Set() const;
    void SetFlag0(bool on) const;
    bool IsLeftOutModule() const;
    void ToggleLeftOut() const;
    void SetFlag2() const;
    void ClearFlag2() const;
    void Lock() const;
    bool IsUnlocked() const;
    bool IsProtected() const;
    bool IsResizable() const;
    // Sync-set numbers are unsigned 16-bit; the module keeps them in a signed field.
    bool HasSyncId() const;
    WORD GetSyncId() const;
    void SetSyncId(WORD n) const;
    void ClearSyncId() const;
    void EnsureSyncId() const;
    void ShareSyncId(CInstRef other) const;
    bool HasSameSyncId(CInstRef other) const;
    bool IsInSyncFamily(CInstRef other) const;
    bool IsSynced() const;
    CInstRef GetSyncedAncestor() const;
    bool IsSyncedWithinAny(const std::vector<CInstRef>& roots) const;
    int GetSyncCount() const;
    void FindSyncCopies(CInstRef start, std::vector<CInstRef>& out) const;
    bool HasSameStructure(CInstRef other) const;
    void RelinkAllWirelessOutputs() const;
    bool HasModuleWirelessOut() const;
    void GetCounts(int& components, int& links) const;
    // A module becomes the engine's shown module; a Module Reference shows the module it holds.
    bool OpenView(IRuntimeView* window, float zoom, int x, int y) const;
    bool HasGuiStart() const;
    bool HasFrontPanelGui() const;
    bool HasOnlyStreamConnectors() const;
    bool HasPropertiesGui() const;
    bool IsGuiStartProperties() const;
    bool LacksFrontPanelGui() const;
    bool GetGuiFlag(int k) const;
    bool IsEditPanelOff() const;
    bool ToggleEditPanel() const;
    bool IsShownInParent() const;
    void ToggleShowInParent() const;
    void SetPanelAreaFromPixels(float x, float y, float width, float height, float zoom) const;
    void TogglePropertiesPanel() const;
    void ToggleMinimised() const;
    bool CanToggleFrontPanel() const;
    void ToggleFrontPanel() const;
    bool CanToggleProperties() const;
    void ToggleProperties() const;
    bool HasProperty() const;
    bool IsPropertyVisible() const;
    void UpdatePropertyBinding() const;
    bool WantsKeyboard() const;
    // Export folders from the application options are made first.
    void ExportAsPlugin() const;
    void ExportAsProgram() const;

    // ---- Tooltip and caption texts (editor/refs/inst_ref_texts.cpp); empty for null ------
    CString GetTooltipText() const;
    CString GetHelpText() const;
    // A Module Input shows its connector help text after its name, joined by the two
    // characters backslash and n.
    CString GetDisplayCaption() const;
    void SetDisplayCaption(const CString& text) const;

    CInst* m_pInst = nullptr;
    BYTE m_flag = 0; // used by the selection action bar only; copied, ignored by equality
};
