// Statements of the server backend that more than one connection runs: the binary parameters of a call
// and the scan of a file in one of its orders (the storage's reads, and the session's locking finds on its
// lock connection).
#pragma once

#include "storage.h"

#include <libpq-fe.h>

#include <array>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace pdb::engine {

// Type oids of the parameters.
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;
constexpr Oid kInt4Oid = 23;
constexpr Oid kInt8ArrayOid = 1016;

// The parameters of one call, all in binary form.
class Binds
{
public:
    void bytes(std::span<const uint8_t> b)
    {
        // A null value is SQL NULL: an empty byte string needs an address of its own.
        m_values.push_back(b.empty() ? "" : reinterpret_cast<const char*>(b.data()));
        m_lengths.push_back(int(b.size()));
    }
    // The bytes of a string (a text parameter), which must outlive the call as any bytes bound.
    void text(const std::string& s) { bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
    void int8(int64_t v) { integer(uint64_t(v), 8); }
    void int4(int32_t v) { integer(uint32_t(v), 4); }
    void null()
    {
        m_values.push_back(nullptr);
        m_lengths.push_back(0);
    }
    // A one-dimensional int8[] (binary array form: dimensions, flags, element type, length and lower bound,
    // then each element with its length).
    void int8Array(std::span<const int64_t> values)
    {
        Bytes& a = m_arrays.emplace_back();
        const auto put4 = [&a](uint32_t v) {
            for (int i = 3; i >= 0; --i)
                a.push_back(uint8_t(v >> (8 * i)));
        };
        put4(values.empty() ? 0 : 1);
        put4(0);
        put4(kInt8Oid);
        if (!values.empty()) {
            put4(uint32_t(values.size()));
            put4(1);
        }
        for (const int64_t v : values) {
            put4(8);
            put4(uint32_t(uint64_t(v) >> 32));
            put4(uint32_t(uint64_t(v)));
        }
        m_values.push_back(reinterpret_cast<const char*>(a.data()));
        m_lengths.push_back(int(a.size()));
    }

    int count() const { return int(m_values.size()); }
    const char* const* values() const { return m_values.data(); }
    const int* lengths() const { return m_lengths.data(); }
    const int* formats()
    {
        m_formats.assign(m_values.size(), 1);
        return m_formats.data();
    }

private:
    void integer(uint64_t v, int size)
    {
        std::array<char, 8>& a = m_integers.emplace_back();
        for (int i = 0; i < size; ++i)
            a[size_t(i)] = char(v >> (8 * (size - 1 - i)));
        m_values.push_back(a.data());
        m_lengths.push_back(size);
    }

    std::deque<std::array<char, 8>> m_integers; // stable addresses
    std::deque<Bytes> m_arrays;
    std::vector<const char*> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

// A prepared statement: its name on the connection, its text and parameter types, and this call's values.
struct Statement
{
    std::string name;
    std::string sql;
    std::vector<Oid> types;
    Binds binds;
};

// A big-endian 4-byte integer of a binary result.
inline uint32_t readInt4(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

inline void readBytes(const PGresult* r, int row, int column, Bytes& out)
{
    const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(r, row, column));
    out.assign(p, p + PQgetlength(r, row, column));
}

// A row (position, record) of a binary result.
inline void readRow(const PGresult* r, int row, StoredRecord& out)
{
    out.position = readInt4(PQgetvalue(r, row, 0));
    readBytes(r, row, 1, out.record);
}

// The scan of `request` on `file`: SELECT position, record ... in the request's order, $1 to $4 bound.
// `pastEnd` keeps the bytes of an open forward bound alive for the call.
Statement scanStatement(const FileDef& file, const ScanRequest& request, Bytes& pastEnd);

} // namespace pdb::engine
