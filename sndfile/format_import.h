#pragma once
// The formats other programs write that the sound code does not hold as they are: the
// extensible record (tag 0xFFFE), 24- and 32-bit integer PCM, 32- and 64-bit float, and
// more than two channels. The reader hands them over as plain PCM: an extensible record
// of 8- or 16-bit PCM with one or two channels becomes the equivalent tag-1 record, and
// the others are converted to 16-bit PCM. Records of any other encoding stay as they are.

#include "platform/memory.h"
#include "platform/types.h"

#include <cstddef>

namespace sndfile {

enum class ImportOutcome {
    kept,         // the record is held as it stands
    plain_record, // the record was replaced by its plain PCM equivalent; the samples stand
    converted,    // the samples were converted to 16-bit PCM, the record to match
    no_memory,    // the converted samples did not fit in memory; nothing was changed
};

// Interprets the format record in `format` (`format_size` bytes, at least 18) and the
// `data_bytes` sample bytes in `data` (0 for none). On plain_record and converted the
// blocks are replaced (the old ones freed) and `format_size` and `data_bytes` updated;
// a record that cannot be understood is kept.
ImportOutcome import_foreign_format(HGLOBAL& format, WORD& format_size, HGLOBAL& data, DWORD& data_bytes);

// Whether the record of `size` bytes is plain 8- or 16-bit PCM in one or two channels
// that import_foreign_format keeps as it stands, so that its samples are taken as they
// are.
bool is_taken_as_it_is(const BYTE* record, std::size_t size);

} // namespace sndfile
