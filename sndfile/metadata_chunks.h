#pragma once
// The text metadata of a sound file that the program keeps without showing it, so that
// Save writes it back: the "bext", "iXML" and ID3 chunks, and the INFO items beside the
// one that became the description. Each is kept as the file had it: header, bytes and
// pad byte.

#include "core/document.h"
#include "platform/mmio.h"

#include <cstddef>
#include <vector>

namespace sndfile {

// True for the chunks of the RIFF form that are kept as they are.
bool is_kept_chunk(FOURCC id);

// Appends chunk `ck` to `into`. A chunk that the stream holds fewer bytes of than its size
// says is not kept. Moves the stream; the caller leaves the chunk afterwards.
void keep_chunk(HMMIO stream, const MMCKINFO& ck, std::vector<BYTE>& into);

// Gathers the items of the "LIST" "INFO" chunks of one read. The description is the first
// item of the last list; when that is an "ISBJ" item, which the writer makes from the
// description again, it is dropped when the read ends.
class InfoItems {
public:
    // Keeps every item of `list`, whose data starts at its type. Moves the stream.
    void take_list(HMMIO stream, const MMCKINFO& list);
    // The items kept, without the "ISBJ" item that became the description.
    std::vector<BYTE> finish();

private:
    std::vector<BYTE> m_items;
    std::size_t m_description_begin = 0;
    std::size_t m_description_end = 0;
};

// Writes kept bytes as they are; true when every byte was written.
bool write_kept(HMMIO stream, const std::vector<BYTE>& bytes);

} // namespace sndfile
