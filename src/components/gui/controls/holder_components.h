// The value holders, the Developer marker, the Colour component and the Multi-line Edit to the
// factory.
#pragma once

void RegisterHolderComponents();
