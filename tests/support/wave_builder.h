#pragma once
// Helpers for tests: RIFF images built byte by byte, memory streams over them, and a
// fixture that gives each test a fresh document and an empty message sink.

#include "core/document.h"
#include "core/shell_hooks.h"
#include "sndfile/conversion.h"
#include "platform/memory.h"
#include "platform/mmio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint16_t value);
void put32(Bytes& out, std::uint32_t value);
std::uint16_t get16(const Bytes& in, std::size_t offset);
std::uint32_t get32(const Bytes& in, std::size_t offset);

// A chunk: id, size (the data's length unless given), data, pad byte when odd.
Bytes chunk(std::string_view id, const Bytes& data, std::int64_t size = -1);
// A RIFF chunk of `type` around `body` (size = body + 4 unless given).
Bytes riff(std::string_view type, const Bytes& body, std::int64_t size = -1);
// The 16- or 18-byte "fmt " data of a format record.
Bytes fmt_data(const SoundFormat& format, bool with_cb_size);
Bytes text_bytes(std::string_view text, bool with_zero = true);
Bytes operator+(Bytes a, const Bytes& b);

SoundFormat pcm_format(int channels, int bits, std::uint32_t rate);
// A record of any `tag` (3 float, 7 mu-law ...) laid out as PCM would be.
SoundFormat wave_format(std::uint16_t tag, int channels, int bits, std::uint32_t rate);

// Sample bytes, little-endian: unsigned 8-bit, signed 16-bit, 32- and 64-bit floats.
Bytes pcm8(std::initializer_list<int> values);
Bytes pcm16(std::initializer_list<int> values);
Bytes float32(std::initializer_list<float> values);
Bytes float64(std::initializer_list<double> values);

// A chunk of a RIFF image: its id and data (without the pad byte).
struct Chunk {
    std::string id;
    Bytes data;
};
// The sub-chunks of a RIFF WAVE image, or nothing when it is not one that ends where its
// size says.
std::optional<std::vector<Chunk>> chunks_of(const Bytes& image);
// The first chunk `id` of `chunks`, or null.
const Chunk* find_chunk(const std::vector<Chunk>& chunks, std::string_view id);
std::vector<std::string> ids_of(const std::vector<Chunk>& chunks);

// A global block holding `bytes`.
HGLOBAL block_of(const Bytes& bytes);
Bytes bytes_of(HGLOBAL block, std::size_t count);
Bytes bytes_of(HGLOBAL block);
// A read stream over a copy of `bytes`; close it with close_memory_stream.
struct MemoryImage {
    HGLOBAL block = 0;
    HMMIO stream = 0;
    explicit MemoryImage(const Bytes& bytes);
    MemoryImage(); // an empty, growing write stream
    ~MemoryImage();
    Bytes contents(); // the bytes written so far
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;
};

// Empties the document (freeing its blocks) and clears the message sink; puts the
// allocation-failure hook and the save conversion state back.
void reset_document();
// Fills the document with a PCM sound of `samples` bytes of data.
void load_document(const SoundFormat& format, const Bytes& data);
Bytes document_bytes();

// The messages shown since the last reset, as texts.
std::vector<std::string> shown_texts();

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override { reset_document(); }
    void TearDown() override { reset_document(); }
};
