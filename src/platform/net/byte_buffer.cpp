/*
 * Keeps bytes in one heap block that grows on append and shrinks from the front, and builds a list
 * of 4-byte sockets and addresses on two such blocks. Add fills the two side by side; the socket
 * block alone sets the count that bounds the lookups.
 */
#include "platform/net/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

ByteBuffer::ByteBuffer(std::uint32_t capacity) {
    if (capacity) {
        m_data.reset(new BYTE[capacity]);
        m_capacity = capacity;
    }
}

bool ByteBuffer::Append(const void* data, std::uint32_t length) {
    if (length == 0)
        return true;
    const std::uint64_t needed = std::uint64_t(m_size) + length;
    if (needed > UINT32_MAX)
        return false;
    if (needed > m_capacity) {
        // With capacity 100 and size 80, 50 more bytes need 130 and the block grows to 200; 300
        // more need 380, which exceeds the doubled size.
        const std::uint32_t capacity = std::uint32_t(
            std::min<std::uint64_t>(UINT32_MAX, std::max<std::uint64_t>(2ull * m_capacity, needed)));
        // The old block stays in place until the new one exists, so a failed allocation loses
        // nothing.
        std::unique_ptr<BYTE[]> grown(new (std::nothrow) BYTE[capacity]);
        if (!grown)
            return false;
        if (m_size)
            std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    std::memcpy(m_data.get() + m_size, data, length);
    m_size = std::uint32_t(needed);
    return true;
}

void ByteBuffer::RemoveFront(std::uint32_t n) {
    n = std::min(n, m_size);
    if (n < m_size)
        std::memmove(m_data.get(), m_data.get() + n, m_size - n);
    m_size -= n;
}

void SocketAddressList::Add(int socket, std::uint32_t address) {
    const std::int32_t s = socket;
    m_sockets.Append(&s, 4);
    m_addresses.Append(&address, 4);
}

void SocketAddressList::Clear() {
    m_sockets.Clear();
    m_addresses.Clear();
}

int SocketAddressList::GetSocket(int index) const {
    if (index < 0 || index >= GetCount())
        return 0;
    std::int32_t s;
    std::memcpy(&s, m_sockets.GetData() + index * 4, 4);
    return s;
}

std::uint32_t SocketAddressList::GetAddress(int index) const {
    // The address block is checked as well, since its Append can fail after that of the sockets
    // succeeded.
    if (index < 0 || index >= GetCount() || std::uint32_t(index) * 4 >= m_addresses.GetSize())
        return 0;
    std::uint32_t a;
    std::memcpy(&a, m_addresses.GetData() + index * 4, 4);
    return a;
}

std::uint32_t SocketAddressList::GetAddressOf(int socket) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetSocket(i) == socket)
            return GetAddress(i);
    return 0;
}
