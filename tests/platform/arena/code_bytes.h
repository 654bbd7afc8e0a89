// Machine code and data areas for tests, placed in the arena so 32-bit code can reach them.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/arena/arena.h"

class CArenaBlock {
public:
    explicit CArenaBlock(std::size_t bytes) : m_p(ArenaAlloc(bytes)) {
        if (!m_p)
            throw std::runtime_error("arena full");
    }
    ~CArenaBlock() { ArenaFree(m_p); }
    CArenaBlock(const CArenaBlock&) = delete;
    CArenaBlock& operator=(const CArenaBlock&) = delete;

    template <typename T = std::uint8_t> T* As(std::size_t offset = 0) const {
        return reinterpret_cast<T*>(static_cast<std::uint8_t*>(m_p) + offset);
    }
    std::uint32_t Addr(std::size_t offset = 0) const { return Addr32(As(offset)); }

private:
    void* m_p;
};

// Bytes written out one by one; Place() copies them into the arena.
class CCode {
public:
    CCode& operator()(std::initializer_list<std::uint8_t> bytes) {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }
    // Opcode bytes followed by a little-endian imm32 or disp32.
    CCode& operator()(std::initializer_list<std::uint8_t> bytes, std::uint32_t v) {
        (*this)(bytes);
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    const void* Place() {
        m_block = std::make_unique<CArenaBlock>(m_bytes.size());
        std::memcpy(m_block->As(), m_bytes.data(), m_bytes.size());
        return m_block->As();
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::unique_ptr<CArenaBlock> m_block;
};
