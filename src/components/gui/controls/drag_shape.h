// Handles drawn on a component's face that the user drags to change one or two float fields
// of the owner. A handle's position is kept as fractions of a box (the owner's track or
// picture), whose size in grid units comes with every call; the owner keeps its handles in an
// ordered list, tests them in order (the first hit wins) and deletes them.
#pragma once
#include "platform/base/containers.h"
#include "platform/gfx/types.h"

namespace gfx {
class Graphics;
}

class CDragShape : public CObject {
public:
    CDragShape(int kind, float x, float y, float w, float h, float* pX, float* pY);
    const char* GetRuntimeClassName() const override { return "CDragShape"; }

    // Pixels relative to the box's top-left corner at scale s.
    virtual void Draw(gfx::Graphics* /*g*/, float /*s*/, float /*bw*/, float /*bh*/) {}
    // The point in grid units relative to the box.
    virtual bool HitTest(float /*x*/, float /*y*/, float /*bw*/, float /*bh*/) { return false; }
    virtual void Drag(float /*x*/, float /*y*/, float /*bw*/, float /*bh*/) {}
    // From now on the horizontal minimum is re-read from *pMin at every drag.
    virtual void LinkMinX(float* pMin, float extent);
    virtual void SetRangeX(float minimum, float extent);
    virtual void SetRangeY(float minimum, float extent);
    virtual void SetColour(gfx::ARGB colour);

    // Handle size in grid units on a box of bw by bh.
    float EffectiveWidth(float bw) const { return m_relW ? m_w * bw : m_w; }
    float EffectiveHeight(float bh) const { return m_relH ? m_h * bh : m_h; }

    float m_x, m_y;
    float m_w, m_h;
    float m_minX = 0.0f, m_rangeX = 1.0f;
    float m_minY = 0.0f, m_rangeY = 1.0f;
    float* m_pMinX = nullptr;
    float* m_pMinY = nullptr;
    float* m_pX;
    float* m_pY;
    int m_kind;
    gfx::ARGB m_colour = gfx::Color::MakeARGB(128, 255, 255, 255);
    BYTE m_relW = 1;
    BYTE m_relH = 1;
};

// A filled rounded rectangle centred on the position.
class CDragShapeFRRect : public CDragShape {
public:
    // A bound field gives the start position.
    CDragShapeFRRect(int kind, float x, float y, float w, float h, float* pX, float* pY);
    const char* GetRuntimeClassName() const override { return "CDragShapeFRRect"; }

    void Draw(gfx::Graphics* g, float s, float bw, float bh) override;
    bool HitTest(float x, float y, float bw, float bh) override;
    void Drag(float x, float y, float bw, float bh) override;
};
