// Call-out thunks: compiled code calls C++ the 32-bit thiscall way, `call eax` with ecx = the
// object and 32-bit arguments pushed right to left. A thunk, placed in the arena so that its
// address fits an imm32, passes them on to a System V function
//     std::uint32_t fn(std::uint32_t self, std::uint32_t a1, ...)
// as self = ecx, a1... = the pushed arguments (first pushed = last), all zero-extended.
//
// - In 64-bit mode every push takes an 8-byte slot; the thunk reads the low 32 bits of each and
//   pops the slots on return (ret 8 * n), so the caller's stack is balanced as with thiscall.
// - ebx, esi, edi and ebp survive the call; eax, ecx and edx do not (as in the 32-bit
//   convention). The result comes back in eax, zero-extended into rax.
// - Only integer and pointer results are passed back; floats travel through memory.
// - The target must not throw: nothing unwinds through compiled code.
#pragma once
#include <bit>
#include <cstdint>
#include <type_traits>

#include "platform/arena/arena.h"

inline constexpr int kMaxCallOutArgs = 16;

// nullptr when the arena is full or nStackArgs is out of [0, kMaxCallOutArgs].
void* MakeCallOutThunk(const void* target, int nStackArgs);
// Null is ignored.
void FreeCallOutThunk(void* thunk);

template <typename... A> void* MakeCallOutThunk(std::uint32_t (*target)(std::uint32_t, A...)) {
    static_assert((std::is_same_v<A, std::uint32_t> && ...), "targets take 32-bit values");
    return MakeCallOutThunk(reinterpret_cast<const void*>(target), int(sizeof...(A)));
}

namespace callout_detail {
template <typename T> using Slot = std::uint32_t;

template <typename T> T FromSlot(std::uint32_t v) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<std::uintptr_t>(v));
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(v);
    } else {
        static_assert((std::is_integral_v<T> || std::is_enum_v<T>)&&sizeof(T) <= 4,
                      "call-out arguments are 32-bit values");
        return static_cast<T>(v);
    }
}

template <typename R> std::uint32_t ToSlot(R r) {
    if constexpr (std::is_pointer_v<R>) {
        return Addr32(r);
    } else {
        static_assert((std::is_integral_v<R> || std::is_enum_v<R>)&&sizeof(R) <= 4,
                      "call-out results are 32-bit integers or pointers");
        return static_cast<std::uint32_t>(r);
    }
}

template <typename C, typename R, typename... A> struct Adapter {
    static constexpr int kArgs = sizeof...(A);
    template <auto Method> static std::uint32_t Call(std::uint32_t self, Slot<A>... a) noexcept {
        C* obj = FromAddr32<C>(self);
        if constexpr (std::is_void_v<R>) {
            (obj->*Method)(FromSlot<A>(a)...);
            return 0;
        } else {
            return ToSlot<R>((obj->*Method)(FromSlot<A>(a)...));
        }
    }
};

template <typename F> struct MethodAdapter;
template <typename C, typename R, typename... A>
struct MethodAdapter<R (C::*)(A...)> : Adapter<C, R, A...> {};
template <typename C, typename R, typename... A>
struct MethodAdapter<R (C::*)(A...) noexcept> : Adapter<C, R, A...> {};
template <typename C, typename R, typename... A>
struct MethodAdapter<R (C::*)(A...) const> : Adapter<const C, R, A...> {};
template <typename C, typename R, typename... A>
struct MethodAdapter<R (C::*)(A...) const noexcept> : Adapter<const C, R, A...> {};
} // namespace callout_detail

// A thunk calling obj->Method(args...) with obj = ecx. Arguments may be 32-bit integers, enums,
// floats or pointers; the result void, a 32-bit integer or a pointer.
template <auto Method> void* MakeMethodCallOutThunk() {
    using Adapter = callout_detail::MethodAdapter<decltype(Method)>;
    return MakeCallOutThunk(reinterpret_cast<const void*>(&Adapter::template Call<Method>), Adapter::kArgs);
}
