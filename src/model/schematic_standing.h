// Whether a component still stands in its engine's schematic, for work handed to the GUI thread
// that must not reach one the editor has taken out meanwhile.
#pragma once

class CInst;

// True while neither the component nor a module around it has been taken out of the schematic
// (kept for undo) and its outermost module is its engine's root. Found by walking the parents'
// contents: nothing of a module taken out is changed.
bool StandsInSchematic(CInst* component);
