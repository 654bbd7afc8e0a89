// A growable byte block with removal from the front, and the list of (socket, address) pairs
// made of two of them.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/base/win_types.h"

class ByteBuffer {
public:
    explicit ByteBuffer(std::uint32_t capacity = 0);
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Grows the capacity to the larger of twice the old one and the size needed. False, with
    // nothing appended, when the size would pass 32 bits or memory is short.
    bool Append(const void* data, std::uint32_t length);
    // Removes up to n bytes from the front and moves the rest down.
    void RemoveFront(std::uint32_t n);
    void Clear() { m_size = 0; }

    const BYTE* GetData() const { return m_data.get(); }
    std::uint32_t GetSize() const { return m_size; }
    std::uint32_t GetCapacity() const { return m_capacity; }

private:
    std::unique_ptr<BYTE[]> m_data;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_size = 0;
};

// Entry i of the sockets and of the addresses (IPv4, network byte order) belong together.
class SocketAddressList {
public:
    explicit SocketAddressList(int entries)
        : m_sockets(std::uint32_t(entries) * 4), m_addresses(std::uint32_t(entries) * 4) {}

    void Add(int socket, std::uint32_t address);
    void Clear();
    int GetCount() const { return int(m_sockets.GetSize() / 4); }
    // 0 when the index is out of range.
    int GetSocket(int index) const;
    std::uint32_t GetAddress(int index) const;
    // The address listed for the socket, 0 when it is absent.
    std::uint32_t GetAddressOf(int socket) const;

private:
    ByteBuffer m_sockets;
    ByteBuffer m_addresses;
};
