// What the editing model calls on the windows it keeps in step: the navigator strip and the
// toolbar's zoom slider. The windows live in editor/controls and implement these.
#pragma once
#include <vector>

#include "model/inst_ref.h"

class CSchematicModifier;

class INavigatorLink {
public:
    virtual ~INavigatorLink() = default;
    virtual void SetModel(CSchematicModifier* model) = 0;
    virtual void SetHistory(const std::vector<CInstRef>& history, int current) = 0;
    virtual void Push(CInstRef module, bool redraw) = 0;
    virtual bool GoTo(int index, bool animate) = 0;
    virtual void Back(bool animate) = 0;
    virtual bool Forward() = 0;
    virtual void RedrawCurrent(bool currentOnly) = 0;
    // While off, the strip skips its redraws (around drags in the schematic window).
    virtual void EnableUpdates(bool /*on*/) {}
    virtual const std::vector<CInstRef>& GetHistory() const = 0;
    virtual int GetCurrentIndex() const = 0;
};

class IZoomToolbarLink {
public:
    virtual ~IZoomToolbarLink() = default;
    virtual void SetModel(CSchematicModifier* model) = 0;
    virtual void SetZoomRange(float value, float minimum, float maximum, float step) = 0;
    virtual void SetZoom(float value) = 0;
};
