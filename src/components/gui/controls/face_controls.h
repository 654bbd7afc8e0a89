// The controls operated on their component faces, to the factory.
#pragma once

void RegisterFaceControls();
