#pragma once

// Matrix, Down-sample, First Channel Poly to Mono and the frame oscillators.
void RegisterStreamCodeComponents();
