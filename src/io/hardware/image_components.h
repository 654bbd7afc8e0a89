// Registration of the picture components: HTTP Get and the OpenCV image components.
#pragma once

void RegisterImageComponents();
