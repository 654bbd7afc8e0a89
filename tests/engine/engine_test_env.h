// Shared by the engine tests: a Qt application for the whole binary, and stand-in component
// pointers (the engine only stores and compares them).
#pragma once
#include <cstdint>

class CInst;

inline CInst* FakeComponent(std::uintptr_t n) { return reinterpret_cast<CInst*>(0x1000 + 0x10 * n); }
template <class T> T* FakeAs(std::uintptr_t n) { return reinterpret_cast<T*>(0x1000 + 0x10 * n); }
