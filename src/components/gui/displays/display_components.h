// Registration of the display components and Mono to Graph.
#pragma once

void RegisterDisplayComponents();
