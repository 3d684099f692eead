#include "metadata_chunks.h"

#include <cstdint>

namespace sndfile {

namespace {

constexpr FOURCC kKeptIds[] = {
    mmioFOURCC('b', 'e', 'x', 't'),
    mmioFOURCC('i', 'X', 'M', 'L'),
    mmioFOURCC('i', 'd', '3', ' '),
    mmioFOURCC('I', 'D', '3', ' '),
};

constexpr FOURCC kSubject = mmioFOURCC('I', 'S', 'B', 'J');

void append_dword(std::vector<BYTE>& into, DWORD value)
{
    for (int shift = 0; shift < 32; shift += 8)
        into.push_back(static_cast<BYTE>(value >> shift));
}

} // namespace

bool is_kept_chunk(FOURCC id)
{
    for (FOURCC const kept : kKeptIds) {
        if (id == kept)
            return true;
    }
    return false;
}

void keep_chunk(HMMIO stream, const MMCKINFO& ck, std::vector<BYTE>& into)
{
    // The chunk's data (a LIST item is descended past its type, so the stream may stand
    // behind it); a chunk that says it is larger than what the stream still holds is not
    // kept.
    if (mmioSeekTo(stream, ck.dwDataOffset) < 0 || mmioBytesLeft(stream) < static_cast<std::int64_t>(ck.cksize))
        return;
    std::size_t const start = into.size();
    append_dword(into, ck.ckid);
    append_dword(into, ck.cksize);
    into.resize(start + 8 + ck.cksize + (ck.cksize & 1), 0);
    if (ck.cksize != 0 && mmioRead(stream, into.data() + start + 8, static_cast<LONG>(ck.cksize)) != static_cast<LONG>(ck.cksize))
        into.resize(start);
}

void InfoItems::take_list(HMMIO stream, const MMCKINFO& list)
{
    if (mmioSeekTo(stream, list.dwDataOffset + 4) < 0)
        return;
    std::int64_t const list_end = static_cast<std::int64_t>(list.dwDataOffset) + list.cksize;
    bool first = true;
    MMCKINFO item{};
    while (mmioDescend(stream, &item, &list, 0) == 0) {
        if (static_cast<std::int64_t>(item.dwDataOffset) + item.cksize > list_end)
            break;
        std::size_t const begin = m_items.size();
        // An item that is itself a list or form is no text tag; the descend has read its
        // type as well, so it would not read back the same either.
        if (item.ckid != FOURCC_LIST && item.ckid != FOURCC_RIFF)
            keep_chunk(stream, item, m_items);
        if (first) {
            // Each list replaces the description the one before it gave. The program
            // writes the description as "ISBJ"; an item of another kind (a title, an
            // artist) stays kept as well, so that it does not lose its meaning.
            m_description_begin = begin;
            m_description_end = item.ckid == kSubject ? m_items.size() : begin;
            first = false;
        }
        if (mmioAscend(stream, &item, 0) != 0)
            break;
        item = MMCKINFO{};
    }
    if (first)
        m_description_begin = m_description_end = 0;
}

std::vector<BYTE> InfoItems::finish()
{
    auto const begin = m_items.begin() + static_cast<std::ptrdiff_t>(m_description_begin);
    m_items.erase(begin, m_items.begin() + static_cast<std::ptrdiff_t>(m_description_end));
    return std::move(m_items);
}

bool write_kept(HMMIO stream, const std::vector<BYTE>& bytes)
{
    if (bytes.empty())
        return true;
    return mmioWrite(stream, bytes.data(), static_cast<LONG>(bytes.size())) == static_cast<LONG>(bytes.size());
}

} // namespace sndfile
