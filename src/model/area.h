// A rectangle in grid units, as Area connectors carry it.
#pragma once

struct Area {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};
